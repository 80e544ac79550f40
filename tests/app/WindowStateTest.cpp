// What the window tells the technician about where things stand: whether its port is open, the
// bar after a run, what a close would stop, and the way to the settings dialog.
#include <QProgressBar>
#include <QTest>
#include <chrono>
#include <thread>

#include "../protocol/LinkHarness.h"
#include "HexRecord.h"
#include "MainWindowFixture.h"

namespace qxr::test {
namespace {

using C = Control;

class WindowStateTest : public MainWindowFixture {
  protected:
    QProgressBar* Bar() { return form->findChild<QProgressBar*>("PB_Update"); }

    // KPL in the passive mode with an image of `packets` full packets imported.
    void ReadyKpl(int packets) {
        form->SetChecked(C::kpl, true);
        form->SetChecked(C::CheckBox2, true);
        std::string hex;
        for (int at = 0; at < packets * 1024; at += 16)
            hex += Record(0, static_cast<uint16_t>(at), std::vector<uint8_t>(16, 0x5A)) + "\r\n";
        chooser.answers.push_back(dir.Write("KPL_app.hex", hex + ":00000001FF\r\n").string());
        form->ImportClick();
        ASSERT_TRUE(prompts.shown.empty()) << prompts.shown.front();
    }
};

TEST_F(WindowStateTest, ThePortLineSaysWhetherThePortIsOpenAndAtWhichRate) {
    StartUp();
    EXPECT_EQ(form->Text(C::PortLine), "COM1 open at 9600 baud");
    form->SetChecked(C::kpl, true);
    EXPECT_EQ(form->Text(C::PortLine), "COM1 open at 19200 baud");
    com.LoseDevice("COM1 (/dev/ttyS0): the device went away (Input/output error)");
    EXPECT_EQ(form->Text(C::PortLine), "COM1 closed: the device went away");
    com.failOpen = true;
    form->SetText(C::TeComboBox1, "COM9");
    form->PortBoxChange();
    EXPECT_EQ(form->Text(C::PortLine), "COM9 closed: it could not be opened");
    com.failOpen = false;
    form->PortBoxChange();
    EXPECT_EQ(form->Text(C::PortLine), "COM9 open at 19200 baud");
}

// A run that stops part of the way keeps its share on the bar, but counts no time down any more;
// another kind starts from an empty bar.
TEST_F(WindowStateTest, TheBarAfterARunKeepsItsShareWithoutTheTimeLeft) {
    StartUp();
    ASSERT_NO_FATAL_FAILURE(ReadyKpl(3));
    FakeDevice device{com, loop};
    device.answer = [](const CommandFrame& c, int) -> std::optional<std::string> {
        // Real time passes, so the bar has a rate to count down with.
        if (c.CID2 == cmd::kDataPacket) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (c.CID2 == cmd::kDataPacket && c.INFO[2] == 2) return ReplyFrame(4);
        return StandardReply(c);
    };
    form->UpdateClick();
    ASSERT_EQ(prompts.shown.back().rfind("Update Failed!", 0), 0u) << prompts.shown.back();
    EXPECT_TRUE(form->IsVisible(C::PB_Update));
    EXPECT_EQ(Bar()->value(), 33);
    EXPECT_EQ(Bar()->text().toStdString(), "33%");

    form->SetChecked(C::rvn, true);
    EXPECT_FALSE(form->IsVisible(C::PB_Update));
    EXPECT_EQ(Bar()->value(), 0);
}

TEST_F(WindowStateTest, TheCloseQuestionNamesWhatIsRunning) {
    struct Case {
        const char* name;
        std::function<void()> start;
        std::string question;
    };
    const Case cases[] = {
        {"update",
         [this] {
             ASSERT_NO_FATAL_FAILURE(ReadyKpl(1));
             form->UpdateClick();
         },
         "An update is running. Stop it and close? The product will then need a new update."},
        {"module connect",
         [this] {
             form->SetChecked(C::rvn, true);
             form->ConnectClick();
         },
         "A module connect is running. Stop it and close?"},
        {"serial test",
         [this] {
             form->SetChecked(C::rvn, true);
             form->SetChecked(C::TeCheckBox5, true);
             form->CommunicateTestClick();
         },
         "A serial port test is running. Stop it and close?"},
        {"port opening",
         [this] {
             form->SetText(C::TeComboBox1, "COM5");
             form->PortBoxChange();
         },
         "COM5 is being opened. Stop it and close?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompts.shown.clear();
        StartUp();
        // Nothing answers; the question comes half a second in, or as the port opens.
        bool asked = false;
        auto ask = [&] {
            if (asked) return;
            asked = true;
            EXPECT_FALSE(form->ConfirmCloseWhileBusy());  // No: it goes on
        };
        loop.Schedule(500, ask);
        com.onStart = [&] {
            if (com.Address().name == "COM5") ask();
        };
        c.start();
        com.onStart = nullptr;
        ASSERT_FALSE(prompts.shown.empty());
        EXPECT_EQ(prompts.shown.front(), c.question);
        EXPECT_FALSE(form->Link().Busy());
        form->SetSettingForm(nullptr);
    }
}

TEST_F(WindowStateTest, CtrlShiftSOpensTheSettingsDialog) {
    StartUp();
    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    int opened = 0;
    form->SetSettingDialogRunner([&] {
        ++opened;
        return false;
    });
    QTest::keyClick(form.get(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(opened, 1);
    EXPECT_FALSE(form->IsVisible(C::Button3));  // its button stays hidden
}

}  // namespace
}  // namespace qxr::test
