// Every update qxr-flash makes is recorded, or the operator is told it was not: flash and station
// as their own processes against qxr-devsim, with a data folder that cannot take updates.log.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QJsonObject>

#include "FlashCliFixture.h"
#include "FlatImage.h"
#include "config/StartupConfig.h"
#include "record/UpdateRecord.h"

namespace qxr::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int kExitNotRecorded = 5;

// A data folder updates.log cannot go into, set up in the test's folder. Each blocks root too,
// whom permission bits would not stop.
struct BlockedCase {
    const char* name;
    // Makes the blockade under `dir`; gives XDG_DATA_HOME (nullopt: unset, and HOME with it).
    std::optional<std::string> (*make)(const fs::path& dir);
    // The line on standard error after "qxr-flash: COM7: ", with `dir` for the test's folder.
    std::string (*line)(const fs::path& dir);
};

void PrintTo(const BlockedCase& c, std::ostream* os) { *os << c.name; }

const BlockedCase kBlocked[] = {
    {"ParentIsAFile",
     [](const fs::path& dir) -> std::optional<std::string> {
         std::ofstream(dir / "plain") << "a file, not a folder";
         return (dir / "plain").string();
     },
     [](const fs::path& dir) {
         return "cannot write the record to " + (dir / "plain" / "qxr-update" / kUpdateLogName).string() +
                ": Not a directory";
     }},
    {"LogIsAFolder",
     [](const fs::path& dir) -> std::optional<std::string> {
         fs::create_directories(dir / "share" / "qxr-update" / kUpdateLogName);
         return (dir / "share").string();
     },
     [](const fs::path& dir) {
         return "cannot write the record to " + (dir / "share" / "qxr-update" / kUpdateLogName).string() +
                ": Is a directory";
     }},
    {"NoDataFolderAtAll", [](const fs::path&) -> std::optional<std::string> { return std::nullopt; },
     [](const fs::path&) { return "cannot write the record: " + NoUserDataFolderText(); }},
};

class FlashNotRecorded : public FlashCommandTest, public ::testing::WithParamInterface<BlockedCase> {};

TEST_P(FlashNotRecorded, TheUpdateGoesInAndTheRunFailsWithItsOwnExitCodeNamingTheFileAndCause) {
    const BlockedCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Connect({{"COM7", {}}}));
    const std::optional<std::string> dataHome = c.make(dir.Path());
    {
        const EnvironmentValue xdg("XDG_DATA_HOME", dataHome);
        std::optional<EnvironmentValue> home;
        if (!dataHome) home.emplace("HOME", std::nullopt);
        EXPECT_EQ(Flash({"--kind", "2", image}), kExitNotRecorded) << Err();
    }
    StopSimulators();
    EXPECT_EQ(Received("COM7"), FlatImageOfHex(image)) << "the product got its image all the same";
    EXPECT_TRUE(Has(Err(), "qxr-flash: COM7: " + c.line(dir.Path()) + "\n")) << Err();
    const std::vector<std::string> table = Lines(Out());
    ASSERT_EQ(table.size(), 2u) << Out();
    EXPECT_TRUE(Has(table[1], "complete, 4500 bytes, not recorded")) << table[1];
}

INSTANTIATE_TEST_SUITE_P(Blocked, FlashNotRecorded, ::testing::ValuesIn(kBlocked),
                         [](const ::testing::TestParamInfo<BlockedCase>& info) { return info.param.name; });

// With several ports the run's status is the highest of any port: a failed update elsewhere does
// not hide that nothing was recorded, and the JSON events say which port lost its record.
TEST_F(FlashCommandTest, NotRecordedOutranksAFailedPortAndIsInTheJsonEvents) {
    ASSERT_NO_FATAL_FAILURE(Connect({{"COM7", {}}, {"COM8", {"--drop-packet", "5"}}}));
    fs::create_directories(dir.Path() / "data" / "qxr-update" / kUpdateLogName);
    EXPECT_EQ(Flash({"--kind", "2", "--port", "COM7", "--port", "COM8", "--json", image}), kExitNotRecorded)
        << Err();
    StopSimulators();
    const std::string line = "cannot write the record to " +
                             (dir.Path() / "data" / "qxr-update" / kUpdateLogName).string() + ": Is a directory";
    EXPECT_TRUE(Has(Err(), "qxr-flash: COM7: " + line + "\n")) << Err();
    EXPECT_TRUE(Has(Err(), "qxr-flash: COM8: " + line + "\n")) << Err();
    std::map<std::string, QJsonObject> outcomes;
    int endExit = -1;
    for (const QJsonObject& event : JsonEvents(Out())) {
        if (event["event"].toString() == "outcome") outcomes[event["port"].toString().toStdString()] = event;
        if (event["event"].toString() == "end") endExit = event["exit"].toInt();
    }
    ASSERT_EQ(outcomes.size(), 2u) << Out();
    EXPECT_EQ(outcomes["COM7"]["outcome"].toString(), "complete");
    EXPECT_EQ(outcomes["COM8"]["outcome"].toString(), "packet-not-acknowledged");
    for (const char* port : {"COM7", "COM8"}) {
        EXPECT_EQ(outcomes[port]["exit"].toInt(), kExitNotRecorded) << port;
        EXPECT_FALSE(outcomes[port]["recorded"].toBool(true)) << port;
        EXPECT_EQ(outcomes[port]["record_error"].toString().toStdString(), line) << port;
    }
    EXPECT_EQ(endExit, kExitNotRecorded);
}

TEST_F(FlashCommandTest, AStationSaysOnTheUnitsLineAndInItsSummaryThatTheUnitWasNotRecorded) {
    ASSERT_NO_FATAL_FAILURE(Connect({{"COM7", {"--swap-after", "60000"}}}));
    std::ofstream(dir.Path() / "plain") << "a file, not a folder";
    const EnvironmentValue xdg("XDG_DATA_HOME", (dir.Path() / "plain").string());
    FlashProcess station({"--kind", "2", "--port", "COM7", image}, "station");
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (Lines(Out()).empty() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(50ms);
    ASSERT_EQ(Lines(Out()).size(), 1u) << Out() << Err();
    station.Signal(SIGINT);
    EXPECT_EQ(station.Wait(10s), kExitNotRecorded) << Err();

    const std::string line = "cannot write the record to " +
                             (dir.Path() / "plain" / "qxr-update" / kUpdateLogName).string() + ": Not a directory";
    const std::vector<std::string> out = Lines(Out());
    ASSERT_EQ(out.size(), 3u) << Out();
    EXPECT_TRUE(Has(out[0], "  COM7  unit 1  PASS  NOT RECORDED: " + line)) << out[0];
    EXPECT_EQ(out[1], "port  passed  failed  not recorded");
    EXPECT_EQ(out[2], "COM7       1       0             1");
    EXPECT_TRUE(Has(Err(), "qxr-flash: COM7: " + line + "\n")) << Err();
    StopSimulators();
    EXPECT_EQ(Received("COM7"), FlatImageOfHex(image));
}

// The suite's own data folder (support/TestDataHome.cpp) stands in for the user's: a run that
// finds no updates.log in its folder and is given no data folder by its test records there, and
// that folder is a fresh one, not the user's.
TEST_F(FlashCommandTest, WithoutAFolderOfItsOwnARunIsRecordedInTheSuitesDataFolderNotTheUsers) {
    const EnvironmentValue suiteXdg("XDG_DATA_HOME", dataHome.Previous());
    const fs::path suiteFolder = UserDataFolder();
    const char* userHome = ::getenv("QXR_TEST_USER_HOME");
    const char* userXdg = ::getenv("QXR_TEST_USER_XDG_DATA_HOME");
    ASSERT_TRUE(userHome && userXdg) << "the test program did not take a home of its own";
    ASSERT_FALSE(suiteFolder.empty());
    EXPECT_NE(suiteFolder, UserDataFolder(userXdg, userHome));
    EXPECT_NE(suiteFolder, UserDataFolder(nullptr, userHome));
    const fs::path temp = fs::temp_directory_path();
    EXPECT_EQ(suiteFolder.string().rfind(temp.string(), 0), 0u) << suiteFolder << " is not under " << temp;

    ASSERT_NO_FATAL_FAILURE(Connect({{"COM7", {}}}));
    const size_t before = ReadUpdateRecords(suiteFolder).records.size();
    EXPECT_EQ(Flash({"--kind", "2", image}), 0) << Err();
    const UpdateLog log = ReadUpdateRecords(suiteFolder);
    ASSERT_EQ(log.records.size(), before + 1) << suiteFolder;
    EXPECT_EQ(log.records.back().hexPath, image);
    EXPECT_TRUE(log.records.back().complete);
}

}  // namespace
}  // namespace qxr::test
