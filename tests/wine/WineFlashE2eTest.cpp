// qxr-flash.exe, the Windows command line, updating simulated products through wine's COM ports:
// what the product received is compared byte for byte with the image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "FlatImage.h"
#include "WineFixture.h"

namespace qxr::test {
namespace {

// Polls `read` until `done` holds for it or `limit` passes; what was read last.
template <typename Read, typename Done>
std::string WaitFor(Read read, Done done, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    std::string text = read();
    while (!done(text) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(50ms);
        text = read();
    }
    return text;
}

size_t CountOf(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

TEST_F(WineFlashTest, OnePortReceivesTheWholeImage) {
    ASSERT_NO_FATAL_FAILURE(PutProduct("COM7"));
    EXPECT_EQ(Run("flash", {"--kind", "2", "--port", "COM7", image}), 0) << Err();
    StopSimulators();
    EXPECT_EQ(Received("COM7"), FlatImageOfHex(image));
    EXPECT_TRUE(Has(Out(), "complete")) << Out();
}

TEST_F(WineFlashTest, ThreePortsAtOnceEachReceiveTheWholeImage) {
    for (const char* port : {"COM7", "COM8", "COM9"}) ASSERT_NO_FATAL_FAILURE(PutProduct(port));
    EXPECT_EQ(Run("flash", {"--kind", "2", "--port", "COM7", "--port", "COM8", "--port", "COM9", image}), 0)
        << Err();
    StopSimulators();
    for (const char* port : {"COM7", "COM8", "COM9"}) EXPECT_EQ(Received(port), FlatImageOfHex(image)) << port;
    EXPECT_EQ(Lines(Out()).size(), 4u) << Out();
}

TEST_F(WineFlashTest, AStationUpdatesSwappedProductsOnThreePortsUntilCtrlC) {
    // After each end command the simulated product leaves for longer than the station takes to see
    // it gone (3 s without an answer), then a new one comes.
    for (const char* port : {"COM7", "COM8", "COM9"}) {
        ASSERT_NO_FATAL_FAILURE(PutProduct(port, {"--swap-after", "4000", "--image-out",
                                                  (dir.Path() / (std::string(port) + "-%n.bin")).string()}));
    }
    WineFlash station("station", {"--kind", "2", "--port", "COM7", "--port", "COM8", "--port", "COM9",
                                  "--station", "wine-bench", "--operator", "tester", image});
    ASSERT_TRUE(station.Started());
    const std::string passed = WaitFor([&] { return Out(); },
                                       [](const std::string& out) { return CountOf(out, "PASS") >= 6; }, 90s);
    ASSERT_GE(CountOf(passed, "PASS"), 6u) << passed << Err();
    station.Signal(SIGINT);
    const int status = station.Wait(5s);
    EXPECT_TRUE(status == 0 || status == 130) << status << "\n" << Err();
    StopSimulators();
    for (const char* port : {"COM7", "COM8", "COM9"}) {
        for (int unit : {1, 2}) {
            const std::string name = std::string(port) + "-" + std::to_string(unit) + ".bin";
            EXPECT_EQ(dir.Read(name), FlatImageOfHex(image)) << name;
        }
    }
    EXPECT_EQ(CountOf(Out(), "FAIL"), 0u) << Out();
}

TEST_F(WineFlashTest, CtrlCEndsARunningUpdateWithinASecond) {
    // Every reply comes late, so the run is still sending when Ctrl-C comes.
    ASSERT_NO_FATAL_FAILURE(PutProduct("COM7", {"--delay", "400"}));
    WineFlash flash("flash", {"--kind", "2", "--port", "COM7", image});
    ASSERT_TRUE(flash.Started());
    const std::string err =
        WaitFor([&] { return Err(); }, [](const std::string& text) { return Has(text, "sending"); }, 30s);
    ASSERT_TRUE(Has(err, "sending")) << err;
    const auto before = std::chrono::steady_clock::now();
    flash.Signal(SIGINT);
    EXPECT_EQ(flash.Wait(3s), 130) << Err();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
}

TEST_F(WineFlashTest, AProductPulledMidRunIsReportedGone) {
    ASSERT_NO_FATAL_FAILURE(PutProduct("COM7", {"--delay", "300"}));
    WineFlash flash("flash", {"--kind", "2", "--port", "COM7", image});
    ASSERT_TRUE(flash.Started());
    const std::string err =
        WaitFor([&] { return Err(); }, [](const std::string& text) { return Has(text, "sending"); }, 30s);
    ASSERT_TRUE(Has(err, "sending")) << err;
    ProductOn("COM7").sim->Stop(5s);
    EXPECT_EQ(flash.Wait(20s), 1) << Err();
    EXPECT_TRUE(Has(Err() + Out(), "the device went away")) << Err() << Out();
}

TEST_F(WineFlashTest, AHexFileAndFolderWithNonAsciiNamesAreFound) {
    // The kind's marker stays in the name; the rest is Cyrillic, Chinese and accented Latin.
    const std::filesystem::path folder = dir.Path() / "固件 Prüfung";
    std::filesystem::create_directories(folder);
    const std::filesystem::path named = folder / "RVN_образ.hex";
    std::filesystem::copy_file(image, named);
    ASSERT_NO_FATAL_FAILURE(PutProduct("COM7"));
    EXPECT_EQ(Run("flash", {"--kind", "2", "--port", "COM7", named.string()}), 0) << Err();
    StopSimulators();
    EXPECT_EQ(Received("COM7"), FlatImageOfHex(image));
    EXPECT_FALSE(Has(Err() + Out(), "??")) << Err() << Out();
}

// A COM name mapped in wine's own configuration (HKLM\Software\Wine\Ports), as a user maps one:
// wine lists it (SERIALCOMM, the DOS devices) only from its next start, so the wineserver is
// restarted on the way in and on the way out.
class WineRegistryPort {
  public:
    WineRegistryPort(const std::string& comName, const std::string& device) : m_comName(comName) {
        Run("reg add 'HKLM\\Software\\Wine\\Ports' /v " + comName + " /d '" + device + "' /f");
        RestartWine();
    }
    ~WineRegistryPort() {
        Run("reg delete 'HKLM\\Software\\Wine\\Ports' /v " + m_comName + " /f");
        RestartWine();
    }
    WineRegistryPort(const WineRegistryPort&) = delete;
    WineRegistryPort& operator=(const WineRegistryPort&) = delete;

  private:
    static void Run(const std::string& wineCommand) {
        const std::string command = "'" + RequiredEnvironment("QXR_WINE") + "' " + wineCommand + " >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
    }
    static void RestartWine() {
        const std::string server =
            (std::filesystem::path(RequiredEnvironment("QXR_WINE")).parent_path() / "wineserver").string();
        std::system(("'" + server + "' -k >/dev/null 2>&1; '" + server + "' -w >/dev/null 2>&1").c_str());
    }
    std::string m_comName;
};

TEST_F(WineFlashTest, PortsListsAPortMappedInWinesConfiguration) {
    ASSERT_NO_FATAL_FAILURE(PutProduct("COM7"));
    const WineRegistryPort mapped("COM7", ProductOn("COM7").sim->slavePath);
    EXPECT_EQ(Run("ports", {}), 0) << Err();
    bool listed = false;
    for (const std::string& line : Lines(Out())) listed = listed || line.starts_with("COM7 ");
    EXPECT_TRUE(listed) << Out();
}

}  // namespace
}  // namespace qxr::test
