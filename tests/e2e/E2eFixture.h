#pragma once
// The whole program against qxr-devsim in its own process: the real window, the real serial port
// on the simulator's pseudo-terminal and the core's and Qt's event loops on real time; only the
// message boxes and the open-file dialog are answered from a script.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "ScriptedFileChooser.h"
#include "ScriptedPrompts.h"
#include "SimStatus.h"
#include "TempDir.h"
#include "TestPaths.h"
#include "WindowThreadLoop.h"
#include "app/EngineThread.h"
#include "app/TMainForm.h"
#include "app/TSettingForm.h"
#include "config/StartupConfig.h"
#include "platform/SerialPortComm.h"

namespace qxr::test {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class E2eTest : public ::testing::Test {
  protected:
    // A test message at an address no case gives the module: the simulator logs it and stays silent.
    static constexpr uint8_t kBarrierAddress = 63;
    static constexpr auto kServeSlice = 10ms;

    // The simulator with the case's options, config.ini pointing COM7 at its terminal, then start-up
    // as the program does it: the window, FormCreate (which opens the port), the settings dialog.
    void Start(std::vector<std::string> options) {
        options.insert(options.end(),
                       {"--image-out", (dir.Path() / "received.bin").string(), "--status",
                        (dir.Path() / "status.txt").string(), "--log", (dir.Path() / "sim.log").string()});
        sim = std::make_unique<DevSimProcess>(options);
        ASSERT_TRUE(sim->Running()) << "qxr-devsim did not start from " << BinDir().string();
        ASSERT_EQ(sim->slavePath.rfind("/dev/", 0), 0u) << "first line: " << sim->slavePath;
        ASSERT_EQ(sim->configLine, "COM7=" + sim->slavePath);
        dir.Write("config.ini", "[com]\nport=COM7\nbaudrate=57600\n" + extraComKeys + "[devices]\n" +
                                    sim->configLine + "\n");

        if (engineOnThread) {
            // As the program runs it: the port and the engine on a thread of their own.
            engineThread = std::make_unique<EngineThread>(
                [](AsioEventLoop& engineLoop) { return std::make_unique<SerialPortComm>(engineLoop); });
            form = std::make_unique<TMainForm>(*engineThread, prompts, chooser);
        } else {
            // In place: the engine waits on this thread, serving the window's timers too.
            com = std::make_unique<SerialPortComm>(loop.Core());
            form = std::make_unique<TMainForm>(*com, loop, prompts, chooser);
        }
        form->FormCreate();
        settings = std::make_unique<TSettingForm>(ConfigPath());
        form->SetSettingForm(settings.get());
        ASSERT_TRUE(WaitIdle(5s)) << "start-up did not end";
        ASSERT_TRUE(prompts.shown.empty()) << "start-up said: " << prompts.shown.front();
        if (com) {
            ASSERT_TRUE(com->IsOpen());
        }
        ASSERT_TRUE(form->Selection().PortStarted);
    }

    void TearDown() override {
        if (form) form->SetSettingForm(nullptr);
        // The window goes before the engine it observes.
        form.reset();
        engineThread.reset();
    }

    // Serves the window's events until no operation is in flight (its outcome has been shown).
    bool WaitIdle(std::chrono::milliseconds limit) {
        return ServeFor(limit, [&] { return !form->Link().Busy(); });
    }

    const LinkState& State() { return form->Engine().State(); }
    WindowSelection& Selection() { return form->Selection(); }

    // Serves the window's events on real time until `done` holds; false when `limit` passed first.
    bool ServeFor(std::chrono::milliseconds limit, const std::function<bool()>& done) {
        const auto until = Clock::now() + limit;
        while (!done()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
            if (left <= 0ms) return false;
            // A short slice: the simulator's log is no event source, so a check of it needs waking.
            loop.ServeEvents(
                static_cast<uint32_t>(std::min(left, std::chrono::milliseconds(kServeSlice)).count()));
        }
        return true;
    }

    std::string SimLog() const { return dir.Read("sim.log"); }
    bool SimLogged(const std::string& text) const { return SimLog().find(text) != std::string::npos; }

    // Everything the program has written so far has reached the simulator and been handled: a marker
    // written behind it on the same port has come out at the far end. Writes leave from the event
    // loop, so without this a command sent just before a handler ended could still sit in the queue.
    void SyncWithSimulator() {
        const std::array<uint8_t, 8> marker = {kBarrierAddress, 0x00, 0x04, 0x01, 0x01, 0x55, 0xAA, 0x05};
        if (com) {
            ASSERT_TRUE(com->WriteCommData(marker.data(), marker.size())) << "port closed";
        } else {
            // Behind everything the engine's thread was handed so far.
            form->Link().Post([marker](PortEngine& engine) { engine.Port().WriteCommData(marker.data(), marker.size()); });
        }
        const std::string seen = "RX test message address " + std::to_string(kBarrierAddress) + "\n";
        ASSERT_TRUE(ServeFor(3s, [&] { return SimLogged(seen); })) << SimLog();
    }

    // Ends the simulator (after everything sent has reached it) and reads its counters.
    void StopSimulator() {
        ASSERT_NO_FATAL_FAILURE(SyncWithSimulator());
        ASSERT_EQ(sim->Stop(5s), 0) << "qxr-devsim did not end cleanly";
        status = SimStatus(dir.Read("status.txt"));
        ASSERT_FALSE(status.Empty()) << "no status file";
    }

    // Ticks a box as the user does: its handler runs, with those it sets off.
    void Tick(Control box) { form->SetChecked(box, true); }

    // Import through the scripted open-file dialog.
    void Import(const std::string& exampleName) {
        chooser.answers.push_back(ExamplePath(exampleName));
        form->ImportClick();
        ASSERT_EQ(form->Text(Control::Mm_Path), ExamplePath(exampleName))
            << "import refused: " << (prompts.shown.empty() ? "" : prompts.shown.back());
    }

    // The simulator with `simOptions`, then RVN in the passive mode with its example (five packets)
    // imported: ready for Update.
    static constexpr char kRvnExample[] = "RVN_demo.hex";
    void StartRvnPassive(std::vector<std::string> simOptions) {
        ASSERT_NO_FATAL_FAILURE(Start(std::move(simOptions)));
        Tick(Control::rvn);
        Tick(Control::CheckBox2);
        ASSERT_NO_FATAL_FAILURE(Import(kRvnExample));
    }

    std::string LastShown() const { return prompts.shown.empty() ? "<nothing shown>" : prompts.shown.back(); }

    TempDir dir;
    std::string extraComKeys;  // more [com] lines for config.ini, each ending in a line feed
    std::unique_ptr<DevSimProcess> sim;
    WindowThreadLoop loop;
    ScriptedPrompts prompts;
    ScriptedFileChooser chooser;
    std::unique_ptr<SerialPortComm> com;  // the window's own port, when the engine runs in place
    bool engineOnThread = false;      // set before Start: the engine on a thread of its own
    std::unique_ptr<EngineThread> engineThread;
    std::unique_ptr<TSettingForm> settings;
    std::unique_ptr<TMainForm> form;
    SimStatus status;
};

// The local date as the finish command carries it: year modulo 100, month, day.
inline std::array<int, 3> LocalDate() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return {(local.tm_year + 1900) % 100, local.tm_mon + 1, local.tm_mday};
}

// "13 07 09 0D 2D 1E 01 08" as numbers.
inline std::vector<int> HexFields(const std::string& text) {
    std::vector<int> values;
    std::istringstream in(text);
    std::string field;
    while (in >> field) values.push_back(std::stoi(field, nullptr, 16));
    return values;
}

}  // namespace qxr::test
