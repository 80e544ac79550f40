// A production line's options of flash and station: the job file, the unit's serial, its pattern
// and --no-repeat; what goes together, what contradicts the job, and a serial's earlier pass.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "TempDir.h"
#include "cli/FlashOptions.h"
#include "cli/StationSerials.h"
#include "cli/ReleasedJob.h"
#include "record/UpdateRecord.h"

namespace qxr::cli {
namespace {

// The same view copy as in the option table tests, here handed to ParseFlashOptions with the
// update command.
std::variant<FlashOptions, UsageError> Parse(const std::vector<std::string>& words, UpdateCommand command) {
    const std::vector<std::string_view> args(words.begin(), words.end());
    return ParseFlashOptions(args, command);
}

// Defaults to flash. A refusal records a failure and returns default-made options, so the test
// goes on.
FlashOptions Accepted(const std::vector<std::string>& words, UpdateCommand command = UpdateCommand::Flash) {
    auto parsed = Parse(words, command);
    if (auto* error = std::get_if<UsageError>(&parsed)) {
        ADD_FAILURE() << "refused: " << error->message;
        return {};
    }
    return std::get<FlashOptions>(parsed);
}

// The scanned serial loses its leading blank and trailing carriage return. The pattern keeps the
// text it was given.
TEST(SerialOptions, FlashKeepsTheSerialAsScannedWithoutItsLineEnd) {
    const FlashOptions options =
        Accepted({"--kind", "2", "--serial", " QX-0042\r", "--serial-pattern", "QX-[0-9]{4}", "--no-repeat", "a.hex"});
    EXPECT_EQ(options.serial, "QX-0042");
    ASSERT_TRUE(options.serialPattern.has_value());
    EXPECT_EQ(options.serialPattern->Text(), "QX-[0-9]{4}");
    EXPECT_TRUE(options.noRepeat);
}

// With a job, kind stays 0 and hexPath stays empty until ApplyJobFile reads the job. kindGiven
// false tells that step no kind was given to check against the job's.
TEST(SerialOptions, StationScansAndAJobStandsForKindAndImage) {
    const FlashOptions options =
        Accepted({"--port", "COM7", "--serials", "scan", "--job", "rvn.job"}, UpdateCommand::Station);
    EXPECT_TRUE(options.scanSerials);
    EXPECT_EQ(options.jobPath, "rvn.job");
    EXPECT_EQ(options.kind, 0);  // from the job, once it is read
    EXPECT_TRUE(options.hexPath.empty());
    EXPECT_FALSE(options.kindGiven);
}

// modeGiven records that the mode came from the command line, so reading the job can compare it
// with the job's kind and mode.
TEST(SerialOptions, AModeGivenWithAJobWaitsForTheJobsKind) {
    // No kind yet to check the mode against: the job's reading does it.
    const FlashOptions options = Accepted({"--mode", "online", "--job", "kpl.job"});
    EXPECT_TRUE(options.online);
    EXPECT_TRUE(options.modeGiven);
}

// The name becomes the parameterised test's suffix through the lambda below, so each one must be
// unique and usable in a test name.
struct WrongCase {
    const char* name;
    UpdateCommand command;
    std::vector<std::string> words;
    const char* message;  // the usage error holds this
};

class SerialOptionsWrong : public ::testing::TestWithParam<WrongCase> {};

TEST_P(SerialOptionsWrong, IsAUsageErrorThatSaysWhy) {
    const WrongCase& row = GetParam();
    const auto parsed = Parse(row.words, row.command);
    const auto* error = std::get_if<UsageError>(&parsed);
    ASSERT_NE(error, nullptr) << "accepted";
    // Each row gives only the telling part of the message, matched as a substring.
    EXPECT_NE(error->message.find(row.message), std::string::npos) << error->message;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SerialOptionsWrong,
    ::testing::Values(
        WrongCase{"PatternNoRegex", UpdateCommand::Station,
                  {"--kind", "2", "--serials", "scan", "--serial-pattern", "QX-[0-9", "a.hex"},
                  "the serial pattern \"QX-[0-9\" is not a regular expression"},
        WrongCase{"SerialMisread", UpdateCommand::Flash,
                  {"--kind", "2", "--serial", "QX-00A2", "--serial-pattern", "QX-[0-9]{4}", "a.hex"},
                  "--serial QX-00A2: "},
        WrongCase{"SerialOnTwoPorts", UpdateCommand::Flash,
                  {"--kind", "2", "--port", "COM7", "--port", "COM8", "--serial", "QX-1", "a.hex"},
                  "--serial names one unit: give one --port"},
        WrongCase{"NoRepeatWithoutSerials", UpdateCommand::Station, {"--kind", "2", "--no-repeat", "a.hex"},
                  "--no-repeat refuses serials: give --serials scan"},
        WrongCase{"PatternWithoutSerial", UpdateCommand::Flash,
                  {"--kind", "2", "--serial-pattern", "QX-.*", "a.hex"}, "give --serial S"},
        WrongCase{"ScanIsTheStations", UpdateCommand::Flash, {"--kind", "2", "--serials", "scan", "a.hex"},
                  "--serials"},
        WrongCase{"OneSerialIsFlashs", UpdateCommand::Station, {"--kind", "2", "--serial", "QX-1", "a.hex"},
                  "--serial"},
        WrongCase{"NoKindNorJob", UpdateCommand::Flash, {"a.hex"}, "--kind is required"}),
    [](const ::testing::TestParamInfo<WrongCase>& info) { return info.param.name; });

// A job file in a folder of its own, as a line keeps it beside its HEX file.
class JobFileTest : public ::testing::Test {
  protected:
    // A fresh TempDir per test holds a job of kind 2, passive, version 3.4. Its image digest is 64
    // characters, the length of a SHA-256 hex text.
    JobFileTest() {
        production::ReleasedJob job;
        job.kind = 2;
        job.mode = UpdateMode::Passive;
        job.version = FirmwareVersion{3, 4};
        job.hexFileName = "RVN_3.4.hex";
        job.imageSha256 = std::string(64, 'a');
        jobPath = dir.Write("rvn-3.4.job", production::JobFileText(job));
    }

    // `words` is taken by value so --job can be appended after the given words. The parsed options
    // stay in the member, so tests can see what ApplyJobFile filled in.
    std::variant<std::optional<JobInUse>, UsageError> Apply(std::vector<std::string> words,
                                                             UpdateCommand command = UpdateCommand::Flash) {
        words.insert(words.end(), {"--job", jobPath.string()});
        options = Accepted(words, command);
        return ApplyJobFile(options, command);
    }

    test::TempDir dir;
    std::filesystem::path jobPath;
    FlashOptions options;
};

TEST_F(JobFileTest, TakesKindModeVersionAndTheHexBesideIt) {
    const auto applied = Apply({});
    ASSERT_TRUE(std::holds_alternative<std::optional<JobInUse>>(applied));
    const auto& job = std::get<std::optional<JobInUse>>(applied);
    ASSERT_TRUE(job.has_value());
    // fileName is the job's file name without its folder.
    EXPECT_EQ(job->fileName, "rvn-3.4.job");
    EXPECT_EQ(options.kind, 2);
    EXPECT_FALSE(options.online);
    EXPECT_EQ(options.version, "3.4");
    // The job's HEX name is resolved against the job file's own folder.
    EXPECT_EQ(std::filesystem::path(options.hexPath), jobPath.parent_path() / "RVN_3.4.hex");
}

TEST_F(JobFileTest, AGivenHexAndAgreeingOptionsStand) {
    const auto applied = Apply({"--kind", "2", "--mode", "passive", "--version", "3.4", "other.hex"});
    ASSERT_TRUE(std::holds_alternative<std::optional<JobInUse>>(applied));
    // A HEX file given on the command line is kept, not replaced by the job's.
    EXPECT_EQ(options.hexPath, "other.hex");  // checked against the job's image later
}

TEST_F(JobFileTest, OptionsThatContradictTheJobAreUsageErrors) {
    // Each message names the option, the value given, the job file and the job's own value. The
    // third row also gives the agreeing kind 2, so the mode is the only contradiction.
    const std::pair<std::vector<std::string>, std::string> rows[] = {
        {{"--kind", "3"}, "--kind 3 contradicts the job rvn-3.4.job: kind 2"},
        {{"--version", "3.5"}, "--version 3.5 contradicts the job rvn-3.4.job: version 3.4"},
        {{"--mode", "online", "--kind", "2"}, "--mode online contradicts the job rvn-3.4.job: mode passive"},
    };
    for (const auto& [words, message] : rows) {
        const auto applied = Apply(words);
        const auto* usage = std::get_if<UsageError>(&applied);
        ASSERT_NE(usage, nullptr) << words.front();
        EXPECT_EQ(usage->message, message);
    }
}

TEST_F(JobFileTest, AJobFileThatCannotBeReadIsAUsageError) {
    // This overwrites the job with a mode value that cannot be read. The usage error must name the
    // file.
    dir.Write("rvn-3.4.job", "kind = 2\nmode = sideways\n");
    const auto applied = Apply({});
    const auto* usage = std::get_if<UsageError>(&applied);
    ASSERT_NE(usage, nullptr);
    EXPECT_NE(usage->message.find("rvn-3.4.job"), std::string::npos) << usage->message;
}

// Two records go into the folder: an incomplete one for QX-0001 on COM8 and a complete one for
// QX-0002 on COM7.
TEST(EarlierPass, OnlyACompleteUpdateOfTheSameSerialCounts) {
    test::TempDir dir;
    const auto write = [&](const std::string& serial, bool complete, const std::string& port) {
        UpdateRecord record;
        record.started = record.ended = std::chrono::system_clock::now();
        record.port = port;
        record.serial = serial;
        record.complete = complete;
        // AppendUpdateRecord returns an optional; an empty one means the record was written.
        ASSERT_FALSE(AppendUpdateRecord(dir.Path(), record).has_value());
    };
    write("QX-0001", false, "COM8");
    write("QX-0002", true, "COM7");
    EXPECT_FALSE(EarlierPassText(dir.Path(), "QX-0001").has_value()) << "a FAIL is no pass";
    // "QX-000" is a prefix of both serials and matches neither.
    EXPECT_FALSE(EarlierPassText(dir.Path(), "QX-000").has_value()) << "matched exactly";
    const auto passed = EarlierPassText(dir.Path(), "QX-0002");
    ASSERT_TRUE(passed.has_value());
    // The text names when and on which port the serial passed: "updated before: ", then the time,
    // then " on COM7, PASS".
    EXPECT_TRUE(passed->starts_with("updated before: ")) << *passed;
    EXPECT_TRUE(passed->ends_with(" on COM7, PASS")) << *passed;
}

}  // namespace
}  // namespace qxr::cli
