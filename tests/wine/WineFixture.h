#pragma once
// The Windows qxr-flash.exe under wine against qxr-devsim processes, one per port, each on its own
// pseudo-terminal that wine opens as a COM port. make test-windows names the wine program, its
// prefix and the folder of the cross-built programs (QXR_WINE, WINEPREFIX, QXR_WINDOWS_BIN_DIR).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "SimStatus.h"
#include "TempDir.h"
#include "ToolRun.h"

namespace qxr::test {

using namespace std::chrono_literals;

inline std::string RequiredEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// A COM name of wine's pointed at a terminal for as long as this lives. Wine opens \\.\COMn through
// the prefix's dosdevices/comn link; a registry mapping would outlive the terminal it names.
class WineComPort {
  public:
    WineComPort(const std::string& comName, const std::string& device)
        : m_link(std::filesystem::path(RequiredEnvironment("WINEPREFIX")) / "dosdevices" / Lower(comName)) {
        std::error_code ec;
        std::filesystem::remove(m_link, ec);
        std::filesystem::create_symlink(device, m_link);
    }
    ~WineComPort() {
        std::error_code ec;
        std::filesystem::remove(m_link, ec);
    }
    WineComPort(const WineComPort&) = delete;
    WineComPort& operator=(const WineComPort&) = delete;

    // Points the name at another terminal: the product put back on the bench.
    void Repoint(const std::string& device) const {
        std::error_code ec;
        std::filesystem::remove(m_link, ec);
        std::filesystem::create_symlink(device, m_link);
    }
    // The name with nothing behind it: the adapter pulled out.
    void Unplug() const {
        std::error_code ec;
        std::filesystem::remove(m_link, ec);
    }

  private:
    static std::string Lower(std::string text) {
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    }
    std::filesystem::path m_link;
};

// qxr-flash.exe under wine, its standard output and standard error in files of the current folder.
class WineFlash {
  public:
    WineFlash(const std::string& command, std::vector<std::string> args) {
        args.insert(args.begin(), {RequiredEnvironment("QXR_WINE"),
                                   (std::filesystem::path(RequiredEnvironment("QXR_WINDOWS_BIN_DIR")) /
                                    "qxr-flash.exe")
                                       .string(),
                                   command});
        m_pid = SpawnWithOutputFiles(std::move(args), "flash.out", "flash.err");
    }
    ~WineFlash() {
        if (m_pid > 0 && Wait(0s) < 0) {
            ::kill(m_pid, SIGKILL);
            Wait(5s);
        }
    }
    WineFlash(const WineFlash&) = delete;
    WineFlash& operator=(const WineFlash&) = delete;

    bool Started() const { return m_pid > 0; }
    void Signal(int signal) const { ::kill(m_pid, signal); }
    // The exit status, or -1 when it has not ended within `limit`.
    int Wait(std::chrono::milliseconds limit) { return WaitForChild(m_pid, m_status, 0, limit); }

  private:
    pid_t m_pid = -1;
    int m_status = -1;
};

// One simulated product on a COM name of wine's.
struct WineProduct {
    std::string port;
    std::unique_ptr<DevSimProcess> sim;
    std::unique_ptr<WineComPort> com;
};

class WineFlashTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"QXR_WINE", "WINEPREFIX", "QXR_WINDOWS_BIN_DIR"})
            ASSERT_FALSE(RequiredEnvironment(name).empty()) << name << " is not set: run these through make test-windows";
    }

    // A product (its own qxr-devsim, with `options`) on `port`; its image goes to <port>.bin.
    void PutProduct(const std::string& port, std::vector<std::string> options = {}) {
        std::vector<std::string> args = {"--port-name", port, "--image-out", (dir.Path() / (port + ".bin")).string(),
                                         "--status", (dir.Path() / (port + ".status")).string()};
        args.insert(args.end(), options.begin(), options.end());
        auto sim = std::make_unique<DevSimProcess>(args);
        ASSERT_TRUE(sim->Running()) << port;
        ASSERT_FALSE(sim->slavePath.empty()) << port;
        for (WineProduct& product : products)
            if (product.port == port) {
                product.com->Repoint(sim->slavePath);
                product.sim = std::move(sim);
                return;
            }
        auto com = std::make_unique<WineComPort>(port, sim->slavePath);
        products.push_back(WineProduct{port, std::move(sim), std::move(com)});
    }

    WineProduct& ProductOn(const std::string& port) {
        for (WineProduct& product : products)
            if (product.port == port) return product;
        throw std::runtime_error("no product on " + port);
    }

    int Run(const std::string& command, std::vector<std::string> args, std::chrono::milliseconds limit = 60s) {
        WineFlash flash(command, std::move(args));
        EXPECT_TRUE(flash.Started());
        const int status = flash.Wait(limit);
        EXPECT_GE(status, 0) << "qxr-flash.exe did not end within " << limit.count() << " ms";
        return status;
    }

    void StopSimulators() {
        for (WineProduct& product : products)
            if (product.sim) product.sim->Stop(5s);
    }

    SimStatus StatusOf(const std::string& port) const { return SimStatus(dir.Read(port + ".status")); }
    std::string Out() const { return dir.Read("flash.out"); }
    std::string Err() const { return dir.Read("flash.err"); }
    std::string Received(const std::string& port) const { return dir.Read(port + ".bin"); }

    TempDir dir;
    std::vector<WineProduct> products;
    const std::string image = ExamplePath("RVN_demo.hex");  // kind 2, 5 packets
};

inline bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace qxr::test
