/*
 * Shows modal message boxes through QMessageBox, translating the caller's button set and icon into
 * Qt's and the clicked button back into a PromptAnswer. Ask builds each box on the stack with the
 * set title or the application's display name, parents it to the stored widget (none once that
 * widget is destroyed), runs it with exec() and compares the clicked button against those it
 * added.
 */
#include "platform/qt/QtPrompts.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>

namespace qxr {

namespace {

// Error maps to Critical; None, and any value not listed, falls through to NoIcon.
QMessageBox::Icon ToQtIcon(PromptIcon icon) {
    switch (icon) {
        case PromptIcon::Information:
            return QMessageBox::Information;
        case PromptIcon::Warning:
            return QMessageBox::Warning;
        case PromptIcon::Error:
            return QMessageBox::Critical;
        case PromptIcon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

QtPrompts::QtPrompts(QWidget* parent) : m_parent(parent) {}

PromptAnswer QtPrompts::Ask(const std::string& text, PromptButtons buttons, PromptIcon icon) {
    const QString title = m_title.isEmpty() ? QGuiApplication::applicationDisplayName() : m_title;
    QMessageBox box(ToQtIcon(icon), title, QString::fromStdString(text), QMessageBox::NoButton,
                    m_parent.data());
    box.setTextFormat(Qt::PlainText);  // texts carry device data and paths, never markup

    QPushButton* ok = nullptr;
    QPushButton* yes = nullptr;
    QPushButton* no = nullptr;
    QPushButton* closed = nullptr;
    switch (buttons) {
        case PromptButtons::Ok:
            ok = box.addButton(QMessageBox::Ok);
            box.setEscapeButton(ok);
            break;
        case PromptButtons::Yes:
        case PromptButtons::YesNo:
            yes = box.addButton(QMessageBox::Yes);
            if (buttons == PromptButtons::YesNo) no = box.addButton(QMessageBox::No);
            box.setDefaultButton(yes);
            // Without an escape button QMessageBox would take No (or the only button) for Escape
            // and the close box; a hidden one lets those answer Closed.
            closed = box.addButton(QMessageBox::Cancel);
            closed->hide();
            box.setEscapeButton(closed);
            break;
        case PromptButtons::YesNoDefaultNo:
            yes = box.addButton(QMessageBox::Yes);
            no = box.addButton(QMessageBox::No);
            box.setDefaultButton(no);
            box.setEscapeButton(no);
            break;
    }
    box.exec();

    // The pointers of buttons not added stay null, so each test also requires a clicked button; a
    // null one would otherwise match them.
    const QAbstractButton* clicked = box.clickedButton();
    if (clicked != nullptr && clicked == ok) return PromptAnswer::Ok;
    if (clicked != nullptr && clicked == yes) return PromptAnswer::Yes;
    if (clicked != nullptr && clicked == no) return PromptAnswer::No;
    // In a Yes or YesNo box, Escape picks the hidden Cancel, which matches none of the buttons
    // above, so it answers Closed.
    return buttons == PromptButtons::Ok ? PromptAnswer::Ok : PromptAnswer::Closed;
}

}  // namespace qxr
