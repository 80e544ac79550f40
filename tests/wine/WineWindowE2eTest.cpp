// The Windows window (qxr-update.exe's own window, built with Qt for Windows) under wine on a virtual
// display, updating a simulated product on a COM port of wine's: imported from an ASCII and from a
// Chinese path, the product must receive the whole image. make test-windows installs the window with
// its DLLs and plugins, puts the driver beside it (QXR_WINDOW_BIN_DIR) and starts the display; the
// screens the driver saved stay in QXR_SCREENSHOT_DIR to be looked at.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>

#include "FlatImage.h"
#include "WineFixture.h"

namespace qxr::test {
namespace {

struct ImportCase {
    const char* name;
    const char* folder;  // where the image is copied before the import, in the test's own folder
};

void PrintTo(const ImportCase& c, std::ostream* os) { *os << c.name; }

class WineWindowTest : public WineFlashTest, public ::testing::WithParamInterface<ImportCase> {
  protected:
    void SetUp() override {
        WineFlashTest::SetUp();
        for (const char* name : {"QXR_WINDOW_BIN_DIR", "DISPLAY"})
            ASSERT_FALSE(RequiredEnvironment(name).empty()) << name << " is not set: run these through make test-windows";
    }
};

TEST_P(WineWindowTest, TheWindowUpdatesTheProductWithTheImportedImage) {
    const ImportCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(PutProduct("COM7"));
    const std::string example = ExamplePath("QXRQ7_MK_demo.hex");  // kind 4: the passive mode at once
    const std::filesystem::path folder = dir.Path() / std::filesystem::u8path(c.folder);
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(example, folder / "QXRQ7_MK_demo.hex");
    {
        std::ofstream config(dir.Path() / "config.ini", std::ios::binary);
        config << "[com]\r\nport=COM7\r\nbaudrate=57600\r\n";
    }
    // Wine takes a Unix path as it is, on its Z: drive.
    const std::string hex = (folder / "QXRQ7_MK_demo.hex").string();
    const std::string driver =
        (std::filesystem::path(RequiredEnvironment("QXR_WINDOW_BIN_DIR")) / "qxr-window-driver.exe").string();
    const pid_t pid = SpawnWithOutputFiles({RequiredEnvironment("QXR_WINE"), driver, hex}, "window.out", "window.err");
    ASSERT_GT(pid, 0);
    pid_t running = pid;
    int status = -1;
    const int exit = WaitForChild(running, status, 0, 150s);
    if (exit < 0) WaitForChild(running, status, SIGKILL, 5s);
    StopSimulators();
    const std::string boxes = dir.Read("boxes.txt");
    EXPECT_EQ(exit, 0) << "boxes:\n" << boxes << "\nstderr:\n" << dir.Read("window.err");
    EXPECT_EQ(Received("COM7"), FlatImageOfHex(example));
    EXPECT_TRUE(Has(boxes, "Update Complete,Amount of Code: " + std::to_string(FlatImageOfHex(example).size())))
        << boxes;
    // The path box showed the folder's name as it is spelled: read back through config.ini's neighbour,
    // the record, which the window wrote with the image's path.
    EXPECT_TRUE(Has(dir.Read("updates.log"), c.folder)) << dir.Read("updates.log");

    const std::string shots = RequiredEnvironment("QXR_SCREENSHOT_DIR");
    if (!shots.empty()) {
        std::filesystem::create_directories(shots);
        for (const char* shot : {"import.png", "complete.png"}) {
            std::error_code ec;
            std::filesystem::copy_file(dir.Path() / shot, std::filesystem::path(shots) / (std::string(c.name) + "-" + shot),
                                       std::filesystem::copy_options::overwrite_existing, ec);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ImportPaths, WineWindowTest,
                         ::testing::Values(ImportCase{"Ascii", "firmware"}, ImportCase{"Chinese", "固件 图像"}));

}  // namespace
}  // namespace qxr::test
