#pragma once
// qxr-flash as its own process against qxr-devsim processes, one per port, each on its own
// pseudo-terminal: the fixture of the command-line tool's end-to-end tests.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "E2eFixture.h"
#include "TempDir.h"
#include "TestPaths.h"
#include "ToolRun.h"
#include "record/UpdateRecord.h"

namespace qxr::test {

using namespace std::chrono_literals;

// qxr-flash with standard output and standard error in files of the current folder, so a test can
// read what came so far while it runs.
class FlashProcess {
  public:
    explicit FlashProcess(std::vector<std::string> args, const std::string& command = "flash") {
        args.insert(args.begin(), {(BinDir() / "qxr-flash").string(), command});
        m_pid = SpawnWithOutputFiles(std::move(args), "flash.out", "flash.err");
    }
    ~FlashProcess() {
        if (m_pid > 0 && Wait(0s) < 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    FlashProcess(const FlashProcess&) = delete;
    FlashProcess& operator=(const FlashProcess&) = delete;

    void Signal(int signal) const { ::kill(m_pid, signal); }

    // The exit status (128 + signal when one ended it), or -1 when it has not ended within `limit`.
    int Wait(std::chrono::milliseconds limit) { return WaitForChild(m_pid, m_status, 0, limit); }

  private:
    pid_t m_pid = -1;
    int m_status = -1;
};

inline std::vector<QJsonObject> JsonEvents(const std::string& text) {
    std::vector<QJsonObject> events;
    for (const std::string& line : Lines(text)) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << "not one JSON object: " << line;
        EXPECT_TRUE(document.isObject()) << line;
        events.push_back(document.object());
    }
    return events;
}

// An environment variable set (or, given nullopt, unset) for as long as this lives; the programs a
// test starts meanwhile inherit it.
class EnvironmentValue {
  public:
    EnvironmentValue(const char* name, const std::optional<std::string>& value) : m_name(name) {
        if (const char* old = ::getenv(name)) m_old = old;
        value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
    }
    ~EnvironmentValue() { m_old ? ::setenv(m_name, m_old->c_str(), 1) : ::unsetenv(m_name); }
    // What the variable held before.
    const std::optional<std::string>& Previous() const { return m_old; }
    EnvironmentValue(const EnvironmentValue&) = delete;
    EnvironmentValue& operator=(const EnvironmentValue&) = delete;

  private:
    const char* m_name;
    std::optional<std::string> m_old;
};

inline bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// One simulated product: its own qxr-devsim, its own image file and status file.
struct Product {
    std::string port;
    std::unique_ptr<DevSimProcess> sim;
    SimStatus status;
};

class FlashCommandTest : public ::testing::Test {
  protected:
    // The record of every run goes to the user's data folder (the test folder holds no
    // updates.log); keep it inside the test, where the test can read it. What was there before
    // comes back afterwards.
    FlashCommandTest() : dataHome("XDG_DATA_HOME", (dir.Path() / "data").string()) {}

    // A simulator per port (each with its own options), and config.ini mapping each COM name to it.
    void Connect(const std::vector<std::pair<std::string, std::vector<std::string>>>& ports) {
        std::string devices;
        for (const auto& [port, options] : ports) {
            // The case's own options last, so they can name another image file.
            std::vector<std::string> args = {"--port-name", port, "--image-out",
                                             (dir.Path() / (port + ".bin")).string(), "--status",
                                             (dir.Path() / (port + ".status")).string(), "--log",
                                             (dir.Path() / (port + ".log")).string()};
            args.insert(args.end(), options.begin(), options.end());
            Product product{port, std::make_unique<DevSimProcess>(args), {}};
            ASSERT_TRUE(product.sim->Running());
            ASSERT_EQ(product.sim->configLine, port + "=" + product.sim->slavePath);
            devices += product.sim->configLine + "\n";
            products.push_back(std::move(product));
        }
        dir.Write("config.ini", "[com]\nport=" + ports.front().first + "\n[devices]\n" + devices);
    }

    int Flash(std::vector<std::string> args, std::chrono::milliseconds limit = 50s) {
        FlashProcess flash(std::move(args));
        const int status = flash.Wait(limit);
        EXPECT_GE(status, 0) << "qxr-flash did not end within " << limit.count() << " ms";
        return status;
    }

    void StopSimulators() {
        for (Product& product : products) {
            product.sim->Stop(5s);
            product.status = SimStatus(dir.Read(product.port + ".status"));
        }
    }

    std::string Out() const { return dir.Read("flash.out"); }
    std::string Err() const { return dir.Read("flash.err"); }

    // Waits until `text` is in what qxr-flash, still running, printed on `stream` (its standard
    // output or error); false when it did not come within `limit`.
    bool AwaitText(const std::function<std::string()>& stream, const std::string& text,
                   std::chrono::milliseconds limit = std::chrono::seconds(30)) const {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            if (Has(stream(), text)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    bool AwaitOut(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(30)) const {
        return AwaitText([this] { return Out(); }, text, limit);
    }
    bool AwaitErr(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(30)) const {
        return AwaitText([this] { return Err(); }, text, limit);
    }
    // The records of the runs, in the test's own data folder.
    UpdateLog Records() const { return ReadUpdateRecords(dir.Path() / "data" / "qxr-update"); }
    std::string Received(const std::string& port) const { return dir.Read(port + ".bin"); }
    std::string Device(size_t index) const { return products.at(index).sim->slavePath; }

    // The folder's files apart from those the test itself made.
    std::set<std::string> StrayFiles() const {
        std::set<std::string> stray;
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
            const std::string name = entry.path().filename().string();
            const bool ours = name == "config.ini" || name.starts_with("flash.") || name.starts_with("COM") ||
                              name.ends_with(".jsonl") || name == "kept.txt" || name == "data";
            if (!ours) stray.insert(name);
        }
        return stray;
    }

    TempDir dir;
    EnvironmentValue dataHome;
    std::vector<Product> products;
    const std::string image = ExamplePath("RVN_demo.hex");  // kind 2, 5 packets
};

}  // namespace qxr::test
