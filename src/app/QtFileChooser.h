#pragma once
#include <QString>
#include <QWidget>

#include "platform/FileChooser.h"

namespace qxr {

// QFileDialog leaves the current directory alone, as config.ini and tempHex.txt need.
class QtFileChooser : public FileChooser {
public:
    void SetParent(QWidget* parent) { m_parent = parent; }
    // Where the dialog opens until a file has been chosen; empty: the current folder. Started from
    // the desktop menu the current folder is the hidden data folder, no place to look for images.
    void SetFirstFolder(const QString& folder) { m_folder = folder; }
    std::optional<std::string> ChooseOpenFile(const std::string& description, const std::string& pattern) override;

private:
    QWidget* m_parent = nullptr;
    QString m_folder;  // the folder of the last file chosen, else the first folder
};

}  // namespace qxr
