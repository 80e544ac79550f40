#pragma once
// The serial settings dialog: port number, baud rate and program version. It lives as long as the
// main window; the close request writes its baud rate and version back, the transfer reads the version.
#include <QDialog>
#include <map>
#include <string>

#include "app/window/ControlPanel.h"

class QLineEdit;

namespace qxr {

constexpr const char* kSettingCaption = "串口设置";

class TSettingForm : public QDialog {
    Q_OBJECT

public:
    // Fills the boxes from config.ini at `configPath`.
    explicit TSettingForm(const std::string& configPath, QWidget* parent = nullptr);

    std::string Text(Control box) const;
    void SetText(Control box, const std::string& text);
    QLineEdit* Box(Control box) const;

private:
    std::map<Control, QLineEdit*> m_boxes;
};

}  // namespace qxr
