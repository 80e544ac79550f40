/*
 * Builds the modal serial settings dialog: three captioned line edits and an OK button, filled
 * from config.ini when the dialog is made. The edits are kept in m_boxes by their Control, and
 * Box, Text and SetText all look them up there, so a control without a box yields null, an empty
 * text or no change. OK goes through accept, which closes the dialog only when SettingFieldsFault
 * finds nothing wrong with the three texts.
 */
#include "app/TSettingForm.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "app/window/SettingFields.h"
#include "config/StartupConfig.h"

namespace qxr {
namespace {

// Wider than the captions in Chinese alone: each label also names its field in the window's language.
constexpr int kLeft = 737, kTop = 233, kOuterWidth = 321, kOuterHeight = 179;
constexpr int kBoxLeft = 192;
// Subtracted from the outer size to give the client size passed to resize: 321 - 16 = 305 wide by
// 179 - 39 = 140 high.
constexpr int kFrameWidth = 16, kFrameHeight = 39;

void Place(QWidget* w, const char* name, int left, int top, int width, int height) {
    w->setObjectName(name);
    w->setGeometry(left, top, width, height);
}

}  // namespace

TSettingForm::TSettingForm(const std::string& configPath, QWidget* parent) : QDialog(parent) {
    setObjectName("SettingForm");
    setWindowTitle(QString::fromUtf8(kSettingCaption));
    setModal(true);
    resize(kOuterWidth - kFrameWidth, kOuterHeight - kFrameHeight);
    move(kLeft, kTop);

    Place(new QLabel(QString::fromUtf8("Port number (串口号)："), this), "Label1", 16, 19, 170, 16);
    Place(new QLabel(QString::fromUtf8("Baud rate (波特率)："), this), "Label2", 16, 47, 170, 16);
    Place(new QLabel(QString::fromUtf8("Program version (程序版本)："), this), "Label3", 16, 75, 170, 16);
    const struct {
        Control control;
        int top;
    } boxes[] = {{Control::Ed_Port, 16}, {Control::Ed_Baud, 44}, {Control::Ed_Ver, 72}};
    // Each edit takes its Control's name as its object name, such as "Ed_Port".
    for (const auto& box : boxes) {
        auto* edit = new QLineEdit(this);
        Place(edit, ControlName(box.control), kBoxLeft, box.top, 77, 21);
        m_boxes[box.control] = edit;
    }
    auto* ok = new QPushButton(QString::fromUtf8("OK (确定)"), this);
    Place(ok, "Button1", 112, 112, 81, 25);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    // Read only after the boxes are registered: before that SetText finds no box and the fields
    // would stay empty.
    const SettingValues values = ReadSettingValues(configPath);
    SetText(Control::Ed_Port, values.port);
    SetText(Control::Ed_Baud, values.baudRate);
    SetText(Control::Ed_Ver, values.version);
}

void TSettingForm::accept() {
    const auto fault = SettingFieldsFault({Text(Control::Ed_Port), Text(Control::Ed_Baud), Text(Control::Ed_Ver)});
    if (!fault) return QDialog::accept();
    // A refusal handler, when one is set, takes the place of the warning box.
    if (m_refuse)
        m_refuse(fault->text);
    else
        QMessageBox::warning(this, windowTitle(), QString::fromStdString(fault->text));
    // Selected, so typing mends it at once.
    Box(fault->field)->setFocus();
    Box(fault->field)->selectAll();
}

QLineEdit* TSettingForm::Box(Control box) const {
    auto it = m_boxes.find(box);
    return it == m_boxes.end() ? nullptr : it->second;
}

std::string TSettingForm::Text(Control box) const {
    QLineEdit* edit = Box(box);
    return edit ? edit->text().toStdString() : std::string();
}

void TSettingForm::SetText(Control box, const std::string& text) {
    if (QLineEdit* edit = Box(box)) edit->setText(QString::fromStdString(text));
}

}  // namespace qxr
