#include "app/TSettingForm.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "config/StartupConfig.h"

namespace qxr {
namespace {

constexpr int kLeft = 737, kTop = 233, kOuterWidth = 241, kOuterHeight = 179;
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

    Place(new QLabel(QString::fromUtf8("串口号："), this), "Label1", 48, 20, 48, 13);
    Place(new QLabel(QString::fromUtf8("波特率："), this), "Label2", 48, 48, 48, 13);
    Place(new QLabel(QString::fromUtf8("程序版本："), this), "Label3", 48, 76, 60, 13);
    const struct {
        Control control;
        int top;
    } boxes[] = {{Control::Ed_Port, 16}, {Control::Ed_Baud, 44}, {Control::Ed_Ver, 72}};
    for (const auto& box : boxes) {
        auto* edit = new QLineEdit(this);
        Place(edit, ControlName(box.control), 112, box.top, 77, 21);
        m_boxes[box.control] = edit;
    }
    auto* ok = new QPushButton(QString::fromUtf8("确定"), this);
    Place(ok, "Button1", 84, 112, 75, 25);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    const SettingValues values = ReadSettingValues(configPath);
    SetText(Control::Ed_Port, values.port);
    SetText(Control::Ed_Baud, values.baudRate);
    SetText(Control::Ed_Ver, values.version);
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
