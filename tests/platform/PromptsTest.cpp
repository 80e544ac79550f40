// Message boxes over QMessageBox, and the rule that an error in a handler is shown and swallowed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <stdexcept>

#include "ScriptedPrompts.h"
#include "platform/AppError.h"
#include "platform/HandlerGuard.h"
#include "platform/qt/QtPrompts.h"

namespace qxr {
namespace {

// The ways a test ends a box: clicking a named button, pressing Escape, or closing the window
// without choosing a button.
enum class UserAction { ClickOk, ClickYes, ClickNo, PressEscape, CloseBox };

// What ActOnNextBox read from the box before acting on it; a fresh one is needed per box because
// the button count is added to, not set.
struct SeenBox {
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int visibleButtons = 0;
};

// Acts on the next message box once it is open (its exec serves our timer) and reports what it saw.
// Each poll schedules the next one afresh; nothing holds on to the function, so nothing is left over.
void ActOnNextBox(UserAction action, SeenBox& seen) {
    // A zero-delay timer runs from the event loop that the box's exec serves, so it fires once Ask
    // has opened the box; if no modal widget is up yet, it polls again 5 ms later.
    QTimer::singleShot(0, [action, &seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            QTimer::singleShot(5, [action, &seen] { ActOnNextBox(action, seen); });
            return;
        }
        seen.text = box->text();
        seen.icon = box->icon();
        // Only visible buttons are counted, so the expected count (1 for Ok or Yes, 2 for YesNo)
        // is what the user actually sees.
        for (QAbstractButton* button : box->buttons()) seen.visibleButtons += button->isVisible() ? 1 : 0;
        switch (action) {
            case UserAction::ClickOk:
                box->button(QMessageBox::Ok)->click();
                break;
            case UserAction::ClickYes:
                box->button(QMessageBox::Yes)->click();
                break;
            case UserAction::ClickNo:
                box->button(QMessageBox::No)->click();
                break;
            // Escape goes to the box as a key press; the cases expect an Ok-only box to answer Ok
            // to it and a box with Yes to answer Closed.
            case UserAction::PressEscape: {
                QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(box, &escape);
                break;
            }
            case UserAction::CloseBox:
                box->close();
                break;
        }
    });
}

// One row per combination of buttons shown and user action, with the answer Ask must return and
// the visible-button count.
struct AnswerCase {
    const char* name;
    PromptButtons buttons;
    UserAction action;
    PromptAnswer answer;
    int visibleButtons;
};

// Names the case in test listings (the default prints its bytes, which change between builds).
void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.name; }

class QtPromptsAnswerTest : public ::testing::TestWithParam<AnswerCase> {};

// ActOnNextBox must be scheduled before Ask, because Ask blocks in the box's exec until the timer
// clicks or closes it.
TEST_P(QtPromptsAnswerTest, AnswersWithTheButtonOrClosed) {
    QtPrompts prompts;
    SeenBox seen;
    ActOnNextBox(GetParam().action, seen);
    EXPECT_EQ(prompts.Ask("Successful Communicate!", GetParam().buttons, PromptIcon::Information),
              GetParam().answer);
    EXPECT_EQ(seen.text, "Successful Communicate!");
    EXPECT_EQ(seen.icon, QMessageBox::Information);
    EXPECT_EQ(seen.visibleButtons, GetParam().visibleButtons);
}

// Each instance is named by its case's name, so listings stay the same from build to build.
INSTANTIATE_TEST_SUITE_P(
    Boxes, QtPromptsAnswerTest,
    ::testing::Values(
        AnswerCase{"OkClicked", PromptButtons::Ok, UserAction::ClickOk, PromptAnswer::Ok, 1},
        AnswerCase{"OkEscaped", PromptButtons::Ok, UserAction::PressEscape, PromptAnswer::Ok, 1},
        AnswerCase{"YesClicked", PromptButtons::Yes, UserAction::ClickYes, PromptAnswer::Yes, 1},
        AnswerCase{"YesEscaped", PromptButtons::Yes, UserAction::PressEscape, PromptAnswer::Closed, 1},
        AnswerCase{"YesClosed", PromptButtons::Yes, UserAction::CloseBox, PromptAnswer::Closed, 1},
        AnswerCase{"YesNoYes", PromptButtons::YesNo, UserAction::ClickYes, PromptAnswer::Yes, 2},
        AnswerCase{"YesNoNo", PromptButtons::YesNo, UserAction::ClickNo, PromptAnswer::No, 2},
        AnswerCase{"YesNoEscaped", PromptButtons::YesNo, UserAction::PressEscape, PromptAnswer::Closed, 2},
        AnswerCase{"YesNoClosed", PromptButtons::YesNo, UserAction::CloseBox, PromptAnswer::Closed, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// Markup and an ampersand must come back unchanged as the box's text, and PromptIcon::Error must
// show as the Critical icon.
TEST(QtPromptsTest, TextIsShownAsPlainText) {
    QtPrompts prompts;
    SeenBox seen;
    ActOnNextBox(UserAction::ClickOk, seen);
    prompts.Ask("<b>COM3</b> & more", PromptButtons::Ok, PromptIcon::Error);
    EXPECT_EQ(seen.text, "<b>COM3</b> & more");
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
}

// A handler that returns normally runs once, RunHandler returns true, and no message is shown.
TEST(RunHandlerTest, CompletedHandlerShowsNothing) {
    test::ScriptedPrompts prompts;
    int steps = 0;
    EXPECT_TRUE(RunHandler(prompts, [&] { ++steps; }));
    EXPECT_EQ(steps, 1);
    EXPECT_TRUE(prompts.shown.empty());
}

TEST(RunHandlerTest, ErrorEndsTheHandlerAndItsMessageIsShown) {
    struct Case {
        std::function<void()> raise;
        std::string shown;
    };
    // Three kinds of throw: the app's error class, a standard exception, and a value that is no
    // error class; each is shown once, the last with empty text.
    const Case cases[] = {
        {[] { throw AppError("Error opening serial port"); }, "Error opening serial port"},
        {[] { throw std::runtime_error("'x' is not a valid integer value"); },
         "'x' is not a valid integer value"},
        {[] { throw 42; }, ""},  // not an error class: nothing to say, but still shown and swallowed
    };
    for (const Case& c : cases) {
        // Fresh prompts per case, so shown holds only this case's message.
        test::ScriptedPrompts prompts;
        int stepsAfter = 0;
        EXPECT_FALSE(RunHandler(prompts, [&] {
            c.raise();
            ++stepsAfter;
        }));
        EXPECT_EQ(stepsAfter, 0);
        EXPECT_EQ(prompts.shown, std::vector<std::string>{c.shown});
    }
}

// With real prompts the caught error appears in a Critical box, which must be clicked before
// RunHandler can return false.
TEST(RunHandlerTest, ShowsTheMessageInARealBox) {
    QtPrompts prompts;
    SeenBox seen;
    ActOnNextBox(UserAction::ClickOk, seen);
    EXPECT_FALSE(RunHandler(prompts, [] { throw AppError("Unable to write to /x/config.ini"); }));
    EXPECT_EQ(seen.text, "Unable to write to /x/config.ini");
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
}

}  // namespace
}  // namespace qxr
