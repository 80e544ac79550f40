// The port's device goes away in the middle of an update (the simulator ends, as an unplugged
// adapter would): the run ends at once with the reason, and once the device is back, choosing the
// port again and pressing Update completes without a restart.
#include <QTimer>

#include "E2eFixture.h"
#include "FlatImage.h"

namespace qxr::test {
namespace {

constexpr char kExample[] = "RVN_demo.hex";  // five packets

TEST_F(E2eTest, ALostPortEndsTheRunAtOnceAndTheNextUpdateWorksOnceItIsBack) {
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

    // The device is back (on a new terminal that config.ini maps COM7 to); the user picks the port.
    sim = std::make_unique<DevSimProcess>(std::vector<std::string>{
        "--image-out", (dir.Path() / "received.bin").string(), "--status",
        (dir.Path() / "status.txt").string(), "--log", (dir.Path() / "sim.log").string()});
    ASSERT_TRUE(sim->Running());
    dir.Write("config.ini", "[com]\nport=COM7\nbaudrate=57600\n[devices]\n" + sim->configLine + "\n");
    form->PortBoxChange();
    ASSERT_TRUE(com->IsOpen()) << LastShown();
    prompts.shown.clear();
    form->UpdateClick();

    const std::string expected = FlatImageOfHex(ExamplePath(kExample));
    EXPECT_EQ(prompts.shown,
              std::vector<std::string>{"Update Complete,Amount of Code: " + std::to_string(expected.size())});
    ASSERT_NO_FATAL_FAILURE(StopSimulator());
    EXPECT_EQ(dir.Read("received.bin"), expected);
}

}  // namespace
}  // namespace qxr::test
