/*
 * Asks the user for one file to open through a Qt dialog, starting in the remembered folder and
 * remembering the chosen file's folder for the next call.
 */
#include "app/QtFileChooser.h"

#include <QFileDialog>
#include <QFileInfo>

namespace qxr {

std::optional<std::string> QtFileChooser::ChooseOpenFile(const std::string& description, const std::string& pattern) {
    // The pattern is added in parentheses only when the description lacks it: "Hex files" with
    // "*.hex" gives "Hex files (*.hex)".
    const QString filter = QString::fromStdString(description.find(pattern) == std::string::npos
                                                      ? description + " (" + pattern + ")"
                                                      : description);
    const QString path = QFileDialog::getOpenFileName(m_parent, QString(), m_folder, filter);
    // A cancelled dialog gives an empty path and leaves the remembered folder unchanged.
    if (path.isEmpty()) return std::nullopt;
    m_folder = QFileInfo(path).absolutePath();
    return path.toStdString();
}

}  // namespace qxr
