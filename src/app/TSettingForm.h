#pragma once
// The serial settings dialog: port number, baud rate and program version. It lives as long as the
// main window; the close request writes its baud rate and version back, the transfer reads the version.
#include <QDialog>
#include <functional>
#include <map>
#include <string>

#include "app/window/ControlPanel.h"

class QLineEdit;

namespace qxr {

// The system's own captions, with the window's language beside them.
constexpr const char* kSettingCaption = "Serial Port Settings (串口设置)";

class TSettingForm : public QDialog {
    Q_OBJECT

public:
    // Fills the boxes from config.ini at `configPath`.
    explicit TSettingForm(const std::string& configPath, QWidget* parent = nullptr);

    std::string Text(Control box) const;
    void SetText(Control box, const std::string& text);
    QLineEdit* Box(Control box) const;
    // Shows why a field cannot be taken (a message box by default; tests record it).
    void SetRefusal(std::function<void(const std::string&)> refuse) { m_refuse = std::move(refuse); }

    // OK: closes the dialog only when every field can be used; otherwise says which cannot, and the
    // dialog stays open with that field selected for mending.
    void accept() override;

private:
    std::map<Control, QLineEdit*> m_boxes;
    std::function<void(const std::string&)> m_refuse;
};

}  // namespace qxr
