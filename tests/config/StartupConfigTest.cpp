// What start-up and the window's close read from and write to config.ini.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "ConfigFileTest.h"
#include "TempFolder.h"
#include "config/StartupConfig.h"

namespace qxr {
namespace {

namespace fs = std::filesystem;

class StartupConfigTest : public test::ConfigFileTest {};

TEST_F(StartupConfigTest, TheCommandPauseIsReadAtStartUpAndNeverWrittenBack) {
    // Each pair is a config.ini text and the pause it should give: no key, a negative value, a
    // non-number, or the key under a section other than [com] all read as 0.
    const std::pair<const char*, uint32_t> cases[] = {
        {"[com]\nport=COM3\n", 0},        {"[com]\ncommandpause=250\n", 250},
        {"[com]\ncommandpause=-5\n", 0},  {"[com]\ncommandpause=soon\n", 0},
        {"[ver]\ncommandpause=250\n", 0},
    };
    for (const auto& [text, expected] : cases) {
        Put(text);
        EXPECT_EQ(ReadStartupPort(path).commandPauseMs, expected) << text;
        EXPECT_EQ(ReadCommandPause(path), expected) << text;
    }
    Put("[com]\nport=COM3\n");
    // The closing write adds no commandpause key where there was none, and keeps an existing one
    // so the next read still finds 40.
    WriteClosingConfig(path, "COM4", "57600", "1.2");
    EXPECT_EQ(Contents().find("commandpause"), std::string::npos);
    Put("[com]\ncommandpause=40\n");
    WriteClosingConfig(path, "COM4", "57600", "1.2");
    EXPECT_EQ(ReadCommandPause(path), 40u);
}

}  // namespace
}  // namespace qxr
