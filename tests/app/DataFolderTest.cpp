// Where the program keeps config.ini, tempHex.txt and updates.log when the desktop menu starts it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <optional>

#include "TempDir.h"
#include "config/StartupConfig.h"
#include "platform/AppError.h"

namespace qxr {
namespace {

// Each row passes XDG_DATA_HOME and HOME straight in. An absolute XDG_DATA_HOME wins even without
// HOME. A null, empty or relative one falls back to HOME/.local/share. With neither set, the
// result is an empty path.
TEST(DataFolder, UserDataFolderFollowsTheXdgRule) {
    struct Row {
        const char* xdgDataHome;
        const char* home;
        const char* folder;
    };
    const Row rows[] = {
        {"/data/tech", "/home/tech", "/data/tech/qxr-update"},
        {nullptr, "/home/tech", "/home/tech/.local/share/qxr-update"},
        {"", "/home/tech", "/home/tech/.local/share/qxr-update"},
        {"relative/data", "/home/tech",
         "/home/tech/.local/share/qxr-update"},  // only an absolute path counts
        {nullptr, nullptr, ""},
        {"/data/tech", nullptr, "/data/tech/qxr-update"},
    };
    for (const Row& row : rows) EXPECT_EQ(UserDataFolder(row.xdgDataHome, row.home).string(), row.folder);
}

// SetUp saves both variables and TearDown restores them, unsetting those that were absent. A
// setenv in one test therefore does not reach the next.
class EnterDataFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"XDG_DATA_HOME", "HOME"}) {
            const char* value = getenv(name);
            m_saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    void TearDown() override {
        for (const auto& [name, value] : m_saved) value ? setenv(name, value->c_str(), 1) : unsetenv(name);
    }
    test::TempDir dir;
    std::vector<std::pair<const char*, std::optional<std::string>>> m_saved;
};

TEST_F(EnterDataFolder, CreatesTheFolderForTheOwnerAndWorksInIt) {
    // share does not exist yet, so EnterUserDataFolder has to create share/qxr-update itself.
    setenv("XDG_DATA_HOME", (dir.Path() / "share").c_str(), 1);
    EnterUserDataFolder();
    const auto folder = dir.Path() / "share" / "qxr-update";
    EXPECT_EQ(std::filesystem::current_path(), folder);
    EXPECT_EQ(DataFolder(), folder);
    EXPECT_EQ(ConfigPath(), (folder / "config.ini").string());
    // Masked with perms::all, the folder's mode must be exactly owner_all, that is 0700.
    EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    // A second start finds it there.
    std::filesystem::current_path(dir.Path());
    EnterUserDataFolder();
    EXPECT_EQ(std::filesystem::current_path(), folder);
}

TEST_F(EnterDataFolder, AFolderThatCannotBeMadeIsAnError) {
    // A plain file named share blocks creating share/qxr-update.
    dir.Write("share", "a file where the folder should be");
    setenv("XDG_DATA_HOME", (dir.Path() / "share").c_str(), 1);
    try {
        EnterUserDataFolder();
        ADD_FAILURE() << "no error";
    } catch (const AppError& error) {
        // rfind at position 0 checks only the message's first line. Details may follow the line
        // break.
        EXPECT_EQ(
            std::string(error.what())
                .rfind("Cannot use the data folder " + (dir.Path() / "share").string() + "/qxr-update\n", 0),
            0u)
            << error.what();
    }
    // The working folder is expected to still be the test's folder after the failure.
    EXPECT_EQ(std::filesystem::current_path(), dir.Path());
}

}  // namespace
}  // namespace qxr
