// qxr-flash log run as a process on a record written by the library.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <sstream>
#include <string>
#include <vector>

#include "TempDir.h"
#include "TestPaths.h"
#include "ToolRun.h"
#include "record/UpdateRecord.h"

namespace qxr {
namespace {

namespace fs = std::filesystem;
using test::Lines;
using test::RunTool;
using test::ShellQuote;
using test::ToolRun;

// Every field is derived from n, so tests tell records apart by port alone. Odd n gives a complete
// run. Even n gives a run that failed at packet n with "Update Fail". Starts lie n minutes after
// one fixed second, so a higher n always started later, and each run lasts 30 s. For example, n =
// 2 gives port COM2, 2048 bytes, 2 packets and failedPacket 2.
UpdateRecord Numbered(int n) {
    UpdateRecord record;
    record.started = std::chrono::system_clock::time_point(std::chrono::seconds(1'765'000'000 + 60 * n));
    record.ended = record.started + std::chrono::seconds(30);
    record.port = "COM" + std::to_string(n);
    record.kind = "Q7-MA";
    record.hexPath = "/images/QXRQ7_RVN-MA_" + std::to_string(n) + ".hex";
    record.bytes = 1024 * n;
    record.packets = n;
    record.complete = n % 2 == 1;
    record.failedPacket = record.complete ? 0 : n;
    record.message = record.complete ? "" : "Update Fail";
    return record;
}

class LogCommand : public ::testing::Test {
  protected:
    // The tool must already be built next to the tests; asserting it here makes a missing binary
    // fail at once instead of showing up as an odd exit code or empty output.
    void SetUp() override { ASSERT_TRUE(fs::exists(test::BinDir() / "qxr-flash")); }

    // Runs in the test's folder, with the user's data folder pointed into it.
    ToolRun Log(std::initializer_list<std::string> args) {
        // TZ=UTC fixes the local times the table prints. XDG_DATA_HOME points the user data folder
        // inside the temporary folder, so the fallback lookup can only find records the test
        // wrote.
        const std::string prefix = "TZ=UTC XDG_DATA_HOME=" + ShellQuote((dir.Path() / "data").string()) +
                                   " " + ShellQuote((test::BinDir() / "qxr-flash").string()) + " log";
        return RunTool(prefix, args, dir.Path() / "stderr.txt");
    }

    // AppendUpdateRecord returns an optional failure, so an empty result is success; ASSERT_FALSE
    // stops the test at the first record that could not be appended.
    void Record(const fs::path& folder, int count) {
        for (int n = 1; n <= count; ++n) ASSERT_FALSE(AppendUpdateRecord(folder, Numbered(n)));
    }

    test::TempDir dir;
};

TEST_F(LogCommand, PrintsTheTableOfTheCurrentFolder) {
    Record(dir.Path(), 3);
    const ToolRun run = Log({});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const auto lines = Lines(run.out);
    // Four lines: the heading plus the three records.
    ASSERT_EQ(lines.size(), 4u) << run.out;
    EXPECT_EQ(lines[0].substr(0, 4), "time");
    EXPECT_NE(lines[1].find("QXRQ7_RVN-MA_1.hex"), std::string::npos) << lines[1];
    // Record 2 is the failed one (even n), and the row joins the packet and the message.
    EXPECT_NE(lines[2].find("failed at packet 2: Update Fail"), std::string::npos) << lines[2];
    // Record 3 starts 180 s after the base second. That second prints as 05:46:40 in UTC, so the
    // third row reads 05:49:40.
    EXPECT_NE(lines[3].find("2025-12-06 05:49:40"), std::string::npos) << lines[3];
}

TEST_F(LogCommand, LastKeepsTheMostRecentUpdates) {
    Record(dir.Path(), 5);
    struct Row {
        std::string last;
        std::vector<std::string> ports;
    };
    // With five records, "--last 2" keeps the two latest starts, COM4 and COM5. "0" keeps none.
    // "9", more than there are, gives all five. With --json there is no heading, so the line count
    // equals the number of records.
    const Row rows[] = {{"2", {"COM4", "COM5"}}, {"0", {}}, {"9", {"COM1", "COM2", "COM3", "COM4", "COM5"}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.last);
        const ToolRun run = Log({"--last", row.last, "--json"});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        const auto lines = Lines(run.out);
        ASSERT_EQ(lines.size(), row.ports.size()) << run.out;
        for (size_t i = 0; i < lines.size(); ++i) {
            const auto record = UpdateRecordFromJson(lines[i]);
            ASSERT_TRUE(record) << lines[i];
            EXPECT_EQ(record->port, row.ports[i]);
        }
    }
}

TEST_F(LogCommand, RowsComeInTheOrderTheUpdatesStartedAndLastTakesTheLatest) {
    // Written as the runs ended: the second port's long run last.
    for (const int n : {3, 1, 2}) ASSERT_FALSE(AppendUpdateRecord(dir.Path(), Numbered(n)));
    // Written in the order 3, 1, 2, yet the table must list COM1, COM2, COM3 by start time. The
    // space after the port name makes the match a whole cell.
    const ToolRun all = Log({});
    ASSERT_EQ(all.exitCode, 0) << all.err;
    const auto lines = Lines(all.out);
    ASSERT_EQ(lines.size(), 4u) << all.out;
    for (int n = 1; n <= 3; ++n)
        EXPECT_NE(lines[static_cast<size_t>(n)].find("COM" + std::to_string(n) + " "), std::string::npos) << all.out;
    // "--last 1" takes the latest start, COM3, although that record was written first.
    const ToolRun last = Log({"--last", "1", "--json"});
    ASSERT_EQ(Lines(last.out).size(), 1u) << last.out;
    EXPECT_NE(last.out.find("\"port\":\"COM3\""), std::string::npos) << last.out;
}

TEST_F(LogCommand, ReadsTheUserDataFolderWhenTheCurrentFolderHasNoRecord) {
    // The current folder holds no log, so the tool must fall back to the qxr-update folder under
    // the redirected user data folder.
    Record(dir.Path() / "data" / "qxr-update", 2);
    const ToolRun run = Log({"--json"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Lines(run.out).size(), 2u) << run.out;
}

TEST_F(LogCommand, SaysSoWhenThereIsNoRecordAndWhenLinesAreDamaged) {
    // A folder that does not exist is not an error: exit 0, only the heading, and a note on the
    // error output.
    ToolRun run = Log({"--folder", (dir.Path() / "nowhere").string()});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(Lines(run.out).size(), 1u) << run.out;  // the heading
    EXPECT_NE(run.err.find("no updates recorded in"), std::string::npos) << run.err;

    Record(dir.Path(), 1);
    // The good one-record log is copied into "more" and followed by a cut line with no newline.
    // The result is one record and one damaged line.
    dir.Write("more/updates.log", dir.Read(kUpdateLogName) + "{\"started\":");
    run = Log({"--folder", (dir.Path() / "more").string()});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(Lines(run.out).size(), 2u) << run.out;
    EXPECT_NE(run.err.find("1 damaged line(s)"), std::string::npos) << run.err;
}

TEST_F(LogCommand, WrongUsageNamesTheArgumentAndExitsWithTwo) {
    struct Row {
        std::vector<std::string> args;
        const char* named;
    };
    // Each row gives the text the error must contain: an unknown option, a non-number, a negative
    // count, a missing value, a stray word, and two formats at once. Every one must exit with 2
    // and print nothing on standard output.
    const Row rows[] = {
        {{"--lats", "3"}, "\"--lats\""},      {{"--last", "many"}, "\"many\""}, {{"--last", "-1"}, "\"-1\""},
        {{"--last"}, "--last needs a value"}, {{"table"}, "\"table\""},
        {{"--json", "--csv"}, "--json and --csv exclude each other"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.named);
        ToolRun run;
        // Log takes an initializer_list, which cannot be built from a vector, so one- and
        // two-argument rows are passed by hand.
        if (row.args.size() == 1)
            run = Log({row.args[0]});
        else
            run = Log({row.args[0], row.args[1]});
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.out.empty()) << run.out;
        EXPECT_NE(run.err.find(row.named), std::string::npos) << run.err;
    }
}

TEST_F(LogCommand, ACancelledRunReadsCancelledAndCsvGivesEveryRecord) {
    Record(dir.Path(), 2);
    // A third record is cancelled at packet 2 with 1024 bytes sent. The table's last cells must
    // show those sent bytes and "cancelled", not "failed at packet 2".
    UpdateRecord cancelled = Numbered(3);
    cancelled.complete = false;
    cancelled.cancelled = true;
    cancelled.failedPacket = 2;
    cancelled.message = "cancelled";
    cancelled.bytesSent = 1024;
    ASSERT_FALSE(AppendUpdateRecord(dir.Path(), cancelled));
    ToolRun run = Log({"--last", "1"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto table = Lines(run.out);
    ASSERT_EQ(table.size(), 2u) << run.out;
    EXPECT_EQ(table[1].substr(table[1].size() - std::string("  1024  cancelled").size()), "  1024  cancelled")
        << table[1];

    run = Log({"--csv"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto rows = Lines(run.out);
    // CSV has a heading row plus all three records. The cancelled row carries outcome "cancelled",
    // failed packet 2 and message "cancelled" side by side.
    ASSERT_EQ(rows.size(), 4u) << run.out;
    EXPECT_EQ(rows[0].rfind("started,ended,", 0), 0u) << rows[0];
    EXPECT_NE(rows[3].find(",cancelled,2,cancelled,"), std::string::npos) << rows[3];
}

TEST_F(LogCommand, HelpPrintsTheUsageAndExitsWithZero) {
    // Help goes to standard output and exits with 0, unlike the usage errors, which exit with 2
    // and print only to the error output.
    const ToolRun run = Log({"--help"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out.rfind("usage: qxr-flash log", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("--last N"), std::string::npos);
}

}  // namespace
}  // namespace qxr
