// The window as the program runs it: its port's engine on a thread of its own, the line paced at
// 57600 baud as a real one is. A box the window holds open never stops the transfer, a refused
// close leaves a working window, and the port box opens only what the technician picks.
#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <random>

#include "E2eFixture.h"
#include "FlatImage.h"
#include "HexRecord.h"
#include "platform/AppError.h"

namespace qxr::test {
namespace {

constexpr char kCloseQuestion[] =
    "An update is running. Stop it and close? The product will then need a new update.";
constexpr char kComplete[] = "Update Complete,Amount of Code: ";

class EngineThreadE2eTest : public E2eTest {
  protected:
    void SetUp() override { engineOnThread = true; }

    void StartRvnPaced(std::vector<std::string> simOptions = {}) {
        simOptions.insert(simOptions.end(), {"--line-rate", "auto"});
        ASSERT_NO_FATAL_FAILURE(StartRvnPassive(std::move(simOptions)));
    }

    // How many data packets the simulator has logged so far.
    size_t PacketsLogged() const {
        const std::string log = SimLog();
        size_t count = 0;
        for (size_t at = log.find("RX data"); at != std::string::npos; at = log.find("RX data", at + 1)) ++count;
        return count;
    }

    // Closes the window once `afterPackets` packets have reached the device, and answers the
    // question with `answer` after holding it open for `openFor`, noting when each packet arrived.
    void CloseMidRun(size_t afterPackets, PromptAnswer answer, std::chrono::milliseconds openFor) {
        prompts.answers.push_back(answer);
        prompts.whileOpen = [this, openFor](const std::string& text) {
            if (text != kCloseQuestion) return;
            const auto until = Clock::now() + openFor;
            const size_t before = packetTimes.size();
            while (Clock::now() < until) {
                loop.ServeEvents(10);
                for (size_t seen = PacketsLogged(); packetTimes.size() < seen;) packetTimes.push_back(Clock::now());
            }
            packetsWhileOpen = packetTimes.size() - before;
        };
        // Notes packets to the end of the run; closes once.
        auto* poll = new QTimer(form.get());
        QObject::connect(poll, &QTimer::timeout, form.get(), [this, afterPackets] {
            for (size_t seen = PacketsLogged(); packetTimes.size() < seen;) packetTimes.push_back(Clock::now());
            if (closeAsked || packetTimes.size() < afterPackets) return;
            closeAsked = true;
            closeAccepted = form->close();
        });
        poll->start(10);
    }

    // An RVN image of `bytes` random bytes, 16 to a record, in the test's folder.
    std::string WriteLargeRvnImage(size_t bytes) {
        std::mt19937 random(7);
        std::string text;
        for (size_t at = 0; at < bytes; at += 16) {
            std::vector<uint8_t> data(16);
            for (uint8_t& b : data) b = static_cast<uint8_t>(random());
            text += Record(0x00, static_cast<uint16_t>(at), data) + "\r\n";
        }
        text += Record(0x01, 0) + "\r\n";
        dir.Write("RVN_large.hex", text);
        return (dir.Path() / "RVN_large.hex").string();
    }

    std::vector<Clock::time_point> packetTimes;
    size_t packetsWhileOpen = 0;  // packets that arrived while the question was open
    bool closeAsked = false;
    bool closeAccepted = false;
};

TEST_F(EngineThreadE2eTest, ADeviceErrorSaysAtWhichPacketAndWithWhichCode) {
    ASSERT_NO_FATAL_FAILURE(StartRvnPaced({"--error-reply", "3:data:3"}));
    bool updatingShownAtTheEnd = true;
    prompts.whileOpen = [&](const std::string& text) {
        if (text.rfind("Update Failed!", 0) == 0) updatingShownAtTheEnd = form->IsVisible(Control::Label6);
    };
    form->UpdateClick();
    ASSERT_TRUE(WaitIdle(15s)) << SimLog();
    EXPECT_EQ(prompts.shown,
              (std::vector<std::string>{std::string("Receive Check Error\n") + kDamagedFrameCause,
                                        std::string("Update Failed!\ndevice error 3 (Receive Check Error) at "
                                                    "packet 3 of 5\n") +
                                            kDamagedFrameCause}));
    EXPECT_FALSE(updatingShownAtTheEnd) << "\"Updating......\" beside the end of the run";
    EXPECT_TRUE(form->IsVisible(Control::PB_Update));
    EXPECT_GT(form->Progress(), 0);  // two packets of five went in: the bar stays there, not at 0
}

// While a box of the run is open the window still follows the engine: the product pulled meanwhile
// shows on the port line at once, not after the box is closed.
TEST_F(EngineThreadE2eTest, ThePortLineFollowsTheEngineWhileABoxIsOpen) {
    ASSERT_NO_FATAL_FAILURE(StartRvnPaced({"--error-reply", "3:data:3"}));
    std::string portLineWhileOpen;
    prompts.whileOpen = [&](const std::string& text) {
        if (text.rfind("Receive Check Error", 0) != 0) return;
        sim->Finish(SIGKILL, 2s);  // the product pulled with the box open
        ServeFor(5s, [&] { return form->Text(Control::PortLine).find("went away") != std::string::npos; });
        portLineWhileOpen = form->Text(Control::PortLine);
    };
    form->UpdateClick();
    ASSERT_TRUE(WaitIdle(20s)) << SimLog();
    EXPECT_EQ(portLineWhileOpen, "COM7 closed: the device went away");
}

// A box the window holds open stops the window, never the line: the question stays open for 10 s
// while the packets go on at the line's pace, and No lets the image arrive whole.
TEST_F(EngineThreadE2eTest, TheCloseQuestionHeldOpenNeverStopsTheTransfer) {
    ASSERT_NO_FATAL_FAILURE(Start({"--line-rate", "auto"}));
    Tick(Control::rvn);
    Tick(Control::CheckBox2);
    const std::string hexPath = WriteLargeRvnImage(32 * 1024);
    chooser.answers.push_back(hexPath);
    form->ImportClick();
    ASSERT_EQ(form->Text(Control::Mm_Path), hexPath) << LastShown();

    CloseMidRun(2, PromptAnswer::No, 10s);
    form->UpdateClick();
    ASSERT_TRUE(WaitIdle(60s)) << SimLog();

    EXPECT_FALSE(closeAccepted);
    const std::string expected = FlatImageOfHex(hexPath);
    EXPECT_EQ(prompts.shown,
              (std::vector<std::string>{kCloseQuestion, kComplete + std::to_string(expected.size())}));
    ASSERT_GE(packetTimes.size(), 30u);
    ASSERT_GE(packetsWhileOpen, 20u) << "the packets waited for the question";
    for (size_t i = 1; i < packetTimes.size(); ++i)
        EXPECT_LT(packetTimes[i] - packetTimes[i - 1], 1s) << "between packets " << i << " and " << i + 1;
    ASSERT_NO_FATAL_FAILURE(StopSimulator());
    EXPECT_EQ(dir.Read("received.bin"), expected);
}

// A close that stops the run and is then refused (config.ini cannot be written) leaves a window
// that works: the stopped run says so, and the next Update starts afresh and completes.
TEST_F(EngineThreadE2eTest, ARefusedCloseLeavesAWindowThatUpdatesAgain) {
    ASSERT_NO_FATAL_FAILURE(StartRvnPaced());
    settings->SetText(Control::Ed_Baud, "abc");
    CloseMidRun(1, PromptAnswer::Yes, 0ms);
    form->UpdateClick();
    ASSERT_TRUE(ServeFor(15s, [&] { return !form->Link().Busy() && prompts.shown.size() >= 3; })) << SimLog();

    EXPECT_FALSE(closeAccepted);
    ASSERT_EQ(prompts.shown.size(), 3u);
    EXPECT_EQ(prompts.shown[0], kCloseQuestion);
    EXPECT_EQ(prompts.shown[1].rfind("Update Failed!\nStopped at packet ", 0), 0u) << prompts.shown[1];
    EXPECT_NE(prompts.shown[1].find(" for the window's close: the product needs a new update."), std::string::npos);
    EXPECT_EQ(prompts.shown[2], "'abc' is not a valid integer value");
    EXPECT_TRUE(form->IsEnabled(Control::Bt_Update));

    settings->SetText(Control::Ed_Baud, "57600");
    prompts.whileOpen = nullptr;
    prompts.shown.clear();
    form->UpdateClick();
    ASSERT_TRUE(WaitIdle(15s)) << SimLog();
    const std::string expected = FlatImageOfHex(ExamplePath(kRvnExample));
    EXPECT_EQ(prompts.shown, std::vector<std::string>{kComplete + std::to_string(expected.size())});
    ASSERT_NO_FATAL_FAILURE(StopSimulator());
    EXPECT_EQ(dir.Read("received.bin"), expected);
}

// The device asks for an update by itself; its box stays open, and the engine reads the flag at
// once rather than after the box.
TEST_F(EngineThreadE2eTest, ADeviceMessageBoxDoesNotHoldTheEngine) {
    constexpr char kAsks[] = "Detected Hardware Update Requirement";
    bool flagReadWhileOpen = false;
    prompts.whileOpen = [&](const std::string& text) {
        if (text != kAsks) return;
        flagReadWhileOpen = ServeFor(3s, [&] { return SimLogged("RX read-encryption"); });
    };
    ASSERT_NO_FATAL_FAILURE(Start({"--line-rate", "auto", "--self-link", "300", "--encryption-flag", "1"}));
    ASSERT_TRUE(ServeFor(5s, [&] { return !prompts.shown.empty(); })) << SimLog();
    EXPECT_EQ(prompts.shown, std::vector<std::string>{kAsks});
    EXPECT_TRUE(flagReadWhileOpen) << SimLog();
    // The flag's answer reaches the window after the box, in the order the engine told it.
    ASSERT_TRUE(ServeFor(3s, [&] { return form->Caption() == "1"; })) << form->Caption();
}

class PortBoxE2eTest : public EngineThreadE2eTest {
  protected:
    QLineEdit* PortEdit() { return qobject_cast<QComboBox*>(form->Widget(Control::TeComboBox1))->lineEdit(); }

    void Type(const QString& text) {
        PortEdit()->selectAll();
        QTest::keyClick(PortEdit(), Qt::Key_Backspace);
        QTest::keyClicks(PortEdit(), text);
        ASSERT_TRUE(WaitIdle(3s));
    }
    void Enter() {
        QTest::keyClick(PortEdit(), Qt::Key_Return);
        ASSERT_TRUE(WaitIdle(3s));
    }
    // The device answers a version read only on a port that is open.
    bool PortAnswers() {
        prompts.shown.clear();
        form->ReadVersionClick();
        return WaitIdle(3s) && prompts.shown.size() == 1 && prompts.shown[0].rfind("Update Time", 0) == 0;
    }
    // Focus moves only within the active window.
    void ShowActive() {
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    std::string ClosedConfig() {
        form->close();
        return dir.Read("config.ini");
    }
};

TEST_F(PortBoxE2eTest, ATypedNameOpensOnEnterOnly) {
    ASSERT_NO_FATAL_FAILURE(Start({}));
    ASSERT_NO_FATAL_FAILURE(Type("COM99"));
    EXPECT_TRUE(prompts.shown.empty()) << "a key opened a port: " << prompts.shown.front();
    EXPECT_TRUE(PortAnswers()) << "typing dropped the working port";
    prompts.shown.clear();
    ASSERT_NO_FATAL_FAILURE(Type("COM7"));
    EXPECT_TRUE(prompts.shown.empty());
    ASSERT_NO_FATAL_FAILURE(Enter());
    EXPECT_TRUE(prompts.shown.empty()) << prompts.shown.front();
    EXPECT_TRUE(PortAnswers());
}

TEST_F(PortBoxE2eTest, ATypedNameOpensWhenTheBoxLosesFocus) {
    ASSERT_NO_FATAL_FAILURE(Start({}));
    ASSERT_NO_FATAL_FAILURE(ShowActive());
    PortEdit()->setFocus();
    ASSERT_NO_FATAL_FAILURE(Type("COM99"));
    EXPECT_TRUE(prompts.shown.empty()) << prompts.shown.front();
    form->Widget(Control::Bt_Open)->setFocus();  // the technician moves on
    ASSERT_TRUE(ServeFor(3s, [&] { return !prompts.shown.empty(); })) << "leaving the box opened nothing";
    EXPECT_EQ(prompts.shown[0].rfind("Error opening serial port\n", 0), 0u) << prompts.shown[0];
}

TEST_F(PortBoxE2eTest, ANameThatFailsIsNeverWrittenToConfig) {
    ASSERT_NO_FATAL_FAILURE(Start({}));
    ASSERT_NO_FATAL_FAILURE(Type("COM99"));
    ASSERT_NO_FATAL_FAILURE(Enter());
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].rfind("Error opening serial port\n", 0), 0u) << prompts.shown[0];
    const std::string config = ClosedConfig();
    EXPECT_NE(config.find("port=COM7\n"), std::string::npos) << config;
    EXPECT_EQ(config.find("COM99"), std::string::npos) << config;
}

TEST_F(PortBoxE2eTest, OpeningTheListChangesNothing) {
    ASSERT_NO_FATAL_FAILURE(Start({}));
    auto* box = qobject_cast<QComboBox*>(form->Widget(Control::TeComboBox1));
    // Alt+Down opens the list (refilled from the ports there are), Escape closes it again.
    ASSERT_NO_FATAL_FAILURE(ShowActive());
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Down, Qt::AltModifier);
    ASSERT_TRUE(ServeFor(3s, [&] { return box->view()->isVisible(); })) << "the list did not open";
    QTest::keyClick(box->view(), Qt::Key_Escape);
    ASSERT_TRUE(WaitIdle(3s));
    EXPECT_EQ(box->currentText(), "COM7");
    EXPECT_TRUE(prompts.shown.empty()) << prompts.shown.front();
    EXPECT_TRUE(PortAnswers());
    EXPECT_NE(ClosedConfig().find("port=COM7\n"), std::string::npos);
}

}  // namespace
}  // namespace qxr::test

namespace qxr::test {
namespace {

// Every kind as the program runs it, the engine on its own thread: the passive update of each
// example, and KPL's online active update through Connect. The device's copy is the HEX file's image.
struct ThreadedCase {
    const char* name;
    Control kindBox;
    const char* example;
    bool online;        // Connect first, else tick Passive Update
    uint32_t lineRate;  // the rate the update ran at
};

void PrintTo(const ThreadedCase& c, std::ostream* os) { *os << c.name; }

class EveryKindOnTheEngineThread : public E2eTest, public ::testing::WithParamInterface<ThreadedCase> {
  protected:
    void SetUp() override { engineOnThread = true; }
};

TEST_P(EveryKindOnTheEngineThread, TheDeviceReceivesTheImageOfTheHexFile) {
    const ThreadedCase& c = GetParam();
    const std::string expected = FlatImageOfHex(ExamplePath(c.example));
    ASSERT_NO_FATAL_FAILURE(Start({"--module-address", "any", "--line-rate", "auto"}));
    Tick(c.kindBox);
    if (c.online) {
        form->ConnectClick();
        ASSERT_TRUE(WaitIdle(10s)) << SimLog();
        ASSERT_NE(form->Text(Control::StatusLine), "") << LastShown();
    } else {
        Tick(Control::CheckBox2);
    }
    prompts.shown.clear();  // Hive_5.0's passive box asks for a channel first
    ASSERT_NO_FATAL_FAILURE(Import(c.example));
    form->UpdateClick();
    ASSERT_TRUE(WaitIdle(30s)) << SimLog();
    EXPECT_EQ(prompts.shown, std::vector<std::string>{kComplete + std::to_string(expected.size())});
    EXPECT_TRUE(form->IsEnabled(Control::Bt_Update));
    EXPECT_FALSE(form->IsVisible(Control::Label6));
    EXPECT_EQ(form->Progress(), 100);
    ASSERT_NO_FATAL_FAILURE(StopSimulator());
    EXPECT_EQ(dir.Read("received.bin"), expected);
    EXPECT_EQ(status.Count("finish_seen"), 1);
    EXPECT_EQ(status.Count("end_seen"), 1);
    EXPECT_EQ(status.Count("line_rate"), static_cast<long>(c.lineRate));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, EveryKindOnTheEngineThread,
    ::testing::Values(ThreadedCase{"KPL", Control::kpl, "KPL_demo.hex", false, 19200},
                      ThreadedCase{"RVN", Control::rvn, "RVN_demo.hex", false, 57600},
                      ThreadedCase{"Q7MA", Control::maq7, "QXRQ7_RVN-MA_demo.hex", false, 57600},
                      ThreadedCase{"Q7MK", Control::mkq7, "QXRQ7_MK_demo.hex", false, 57600},
                      ThreadedCase{"Hive5", Control::hive5, "UPGRADE_HGX_demo.hex", false, 115200},
                      ThreadedCase{"KPLOnline", Control::kpl, "KPL_demo.hex", true, 19200}),
    [](const ::testing::TestParamInfo<ThreadedCase>& info) { return info.param.name; });

// A port that cannot even be made stops the window's start-up with its message, and the engine's
// thread it was made on has ended by then (an unjoined thread would end the program instead).
TEST(EngineThreadStart, APortThatCannotBeMadeIsReportedToTheWindow) {
    const auto failingPort = [](AsioEventLoop&) -> std::unique_ptr<Comm> {
        throw AppError("no serial port here");
    };
    try {
        EngineThread engine(failingPort);
        FAIL() << "the engine thread started without a port";
    } catch (const AppError& error) {
        EXPECT_STREQ(error.what(), "no serial port here");
    }
}

}  // namespace
}  // namespace qxr::test
