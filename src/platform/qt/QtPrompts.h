#pragma once
// Modal message boxes over QMessageBox. exec() serves events while the box is open, so received
// chunks and waits nested in them go on as the receive path needs.
#include <QPointer>
#include <QString>
#include <QWidget>

#include "platform/Prompts.h"

namespace qxr {

class QtPrompts : public Prompts {
  public:
    explicit QtPrompts(QWidget* parent = nullptr);

    // The window the boxes are centred on and modal to; nullptr for none.
    void SetParent(QWidget* parent) { m_parent = parent; }
    // Empty (the default) shows the application's display name.
    void SetTitle(const QString& title) { m_title = title; }

    // OK boxes answer Ok also when closed by Escape or the close box; boxes with Yes answer
    // Closed then, since the caller must tell that apart from Yes and No.
    PromptAnswer Ask(const std::string& text, PromptButtons buttons,
                     PromptIcon icon = PromptIcon::None) override;

  private:
    QPointer<QWidget> m_parent;
    QString m_title;
};

}  // namespace qxr
