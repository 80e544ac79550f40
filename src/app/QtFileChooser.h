#pragma once
#include <QWidget>

#include "platform/FileChooser.h"

namespace qxr {

// QFileDialog leaves the current directory alone, as config.ini and tempHex.txt need.
class QtFileChooser : public FileChooser {
public:
    void SetParent(QWidget* parent) { m_parent = parent; }
    std::optional<std::string> ChooseOpenFile(const std::string& description, const std::string& pattern) override;

private:
    QWidget* m_parent = nullptr;
};

}  // namespace qxr
