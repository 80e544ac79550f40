// The port's device goes away in the middle of an update (the simulator ends, as an unplugged
// adapter would): the run ends at once with the reason, and once the device is back, choosing the
// port again and pressing Update completes without a restart.
#include <QTimer>

#include "E2eFixture.h"
#include "FlatImage.h"
#include "record/UpdateRecord.h"

namespace qxr::test {
namespace {

constexpr char kExample[] = "RVN_demo.hex";  // five packets

class E2ePortBackTest : public E2eTest {
  protected:
    // The device is back, on a new terminal that config.ini maps COM7 to.
    void BringTheDeviceBack(std::vector<std::string> options = {}) {
        options.insert(options.end(), {
            "--image-out", (dir.Path() / "received.bin").string(), "--status",
            (dir.Path() / "status.txt").string(), "--log", (dir.Path() / "sim.log").string()});
        sim = std::make_unique<DevSimProcess>(options);
        ASSERT_TRUE(sim->Running());
        dir.Write("config.ini", "[com]\nport=COM7\nbaudrate=57600\n[devices]\n" + sim->configLine + "\n");
    }

    // Update, and the product holds the example image.
    void ExpectTheNextUpdateCompletes(const std::string& example = kExample) {
        prompts.shown.clear();
        form->UpdateClick();
        if (engineOnThread) {
            ASSERT_TRUE(WaitIdle(15s)) << SimLog();
        }
        const std::string expected = FlatImageOfHex(ExamplePath(example));
        EXPECT_EQ(prompts.shown,
                  std::vector<std::string>{"Update Complete,Amount of Code: " + std::to_string(expected.size())});
        ASSERT_NO_FATAL_FAILURE(StopSimulator());
        EXPECT_EQ(dir.Read("received.bin"), expected);
    }
};

TEST_F(E2ePortBackTest, ALostPortEndsTheRunAtOnceAndTheNextUpdateWorksOnceItIsBack) {
    // Packet 2 is left unanswered for good, so the run is in its acknowledgement wait when the
    // device goes; without the loss it would take 20 s to fail.
    ASSERT_NO_FATAL_FAILURE(StartRvnPassive({"--drop-packet", "2"}));

    Clock::time_point lostAt;
    QTimer::singleShot(1000, form.get(), [&] {
        sim->Finish(SIGKILL, 2s);
        lostAt = Clock::now();
    });
    form->UpdateClick();
    const auto ended = Clock::now();

    EXPECT_LT(ended - lostAt, 2s);
    ASSERT_EQ(prompts.shown.size(), 1u);
    const std::string& message = prompts.shown[0];
    EXPECT_EQ(
        message.rfind("Update Failed!\nThe link was lost at packet 2 of 5: COM7 (" + sim->slavePath + ")", 0),
        0u)
        << message << "\n"
        << SimLog();
    EXPECT_FALSE(State().Linked);
    EXPECT_FALSE(State().Updating);
    EXPECT_TRUE(form->IsEnabled(Control::Bt_Update));
    EXPECT_FALSE(com->IsOpen());

    // The device is back; the user picks the port.
    ASSERT_NO_FATAL_FAILURE(BringTheDeviceBack());
    form->PortBoxChange();
    ASSERT_TRUE(com->IsOpen()) << LastShown();
    ASSERT_NO_FATAL_FAILURE(ExpectTheNextUpdateCompletes());
}

}  // namespace
}  // namespace qxr::test

namespace qxr::test {
namespace {

// The device goes away while the window is idle, as the program runs it (the engine on its own
// thread): the line under the controls says so, Update says the port is not open instead of a
// link failure, and the record says it too; once the device is back, the window opens the port by
// itself and the next Update completes.
TEST_F(E2ePortBackTest, APortLostWhileIdleIsSaidAndOpenedAgainOnceTheDeviceIsBack) {
    engineOnThread = true;
    ASSERT_NO_FATAL_FAILURE(StartRvnPassive({}));
    const auto portLine = [&] { return form->Text(Control::PortLine); };
    ASSERT_TRUE(ServeFor(3s, [&] { return portLine() == "COM7 open at 57600 baud"; })) << portLine();

    sim->Finish(SIGKILL, 2s);
    ASSERT_TRUE(ServeFor(3s, [&] { return portLine() == "COM7 closed: the device went away"; }))
        << portLine();
    form->UpdateClick();
    ASSERT_TRUE(WaitIdle(3s));
    EXPECT_EQ(prompts.shown,
              std::vector<std::string>{"Update Failed!\nCOM7 is not open: the device went away. "
                                       "Plug it in again or pick another port."});
    const UpdateLog log = ReadUpdateRecords(dir.Path());
    ASSERT_EQ(log.records.size(), 1u);
    EXPECT_EQ(
        log.records[0].message.rfind("port not open: COM7 (" + sim->slavePath + "): the device went away", 0),
        0u)
        << log.records[0].message;

    // Back; nobody touches the window.
    ASSERT_NO_FATAL_FAILURE(BringTheDeviceBack());
    ASSERT_TRUE(ServeFor(5s, [&] { return portLine() == "COM7 open at 57600 baud"; })) << portLine();
    ASSERT_NO_FATAL_FAILURE(ExpectTheNextUpdateCompletes());
}

}  // namespace
}  // namespace qxr::test

namespace qxr::test {
namespace {

// The same after the line's rate has moved on the open port (KPL online: Connect at 9600, the
// update's 19200): a device pulled then is still said at once, and once it is back the window
// opens it by itself, Connect finds the module and the update completes.
TEST_F(E2ePortBackTest, APortLostAfterTheRateChangedIsSaidAndOpenedAgain) {
    engineOnThread = true;
    ASSERT_NO_FATAL_FAILURE(Start({"--module-address", "any"}));
    Tick(Control::kpl);
    ASSERT_NO_FATAL_FAILURE(Import("KPL_demo.hex"));
    form->ConnectClick();
    ASSERT_TRUE(WaitIdle(10s)) << SimLog();
    ASSERT_NE(form->Text(Control::StatusLine), "") << LastShown();
    const auto portLine = [&] { return form->Text(Control::PortLine); };
    ASSERT_TRUE(ServeFor(3s, [&] { return portLine() == "COM7 open at 19200 baud"; })) << portLine();

    sim->Finish(SIGKILL, 2s);
    ASSERT_TRUE(ServeFor(3s, [&] { return portLine() == "COM7 closed: the device went away"; }))
        << portLine();
    prompts.shown.clear();
    form->ConnectClick();
    ASSERT_TRUE(WaitIdle(3s));
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_NE(prompts.shown[0].find("COM7 is not open: the device went away."), std::string::npos)
        << prompts.shown[0];

    ASSERT_NO_FATAL_FAILURE(BringTheDeviceBack({"--module-address", "any"}));
    ASSERT_TRUE(ServeFor(5s, [&] { return portLine().rfind("COM7 open at ", 0) == 0; })) << portLine();
    prompts.shown.clear();
    form->ConnectClick();
    ASSERT_TRUE(WaitIdle(10s)) << SimLog();
    ASSERT_TRUE(prompts.shown.empty()) << LastShown();
    ASSERT_NO_FATAL_FAILURE(ExpectTheNextUpdateCompletes("KPL_demo.hex"));
}

}  // namespace
}  // namespace qxr::test
