// The command line of qxr-flash flash: what it accepts, and a wrong argument named with what is allowed.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/FlashOptions.h"
#include "cli/HelpText.h"
#include "image/ProductKinds.h"

namespace qxr::cli {
namespace {

// Builds the string_view argument list over the caller's strings, which stay alive for the whole
// call, and parses it; the command defaults to Flash, and station rows pass Station.
std::variant<FlashOptions, UsageError> Parse(const std::vector<std::string>& words,
                                             UpdateCommand command = UpdateCommand::Flash) {
    // The views point into `words`, so `words` must outlive the parse.
    const std::vector<std::string_view> args(words.begin(), words.end());
    return ParseFlashOptions(args, command);
}

// Returns the options for a line the parser must accept; on a refusal it adds a non-fatal failure
// naming the message and returns default options, so the test's later checks still run and fail
// against the defaults.
FlashOptions Accepted(const std::vector<std::string>& words) {
    auto parsed = Parse(words);
    if (auto* error = std::get_if<UsageError>(&parsed)) {
        ADD_FAILURE() << "refused: " << error->message;
        return {};
    }
    return std::get<FlashOptions>(parsed);
}

// Every flash option at once, with the image path last: a repeated --port collects both names in
// the order given, and each value lands in its own field.
TEST(FlashOptions, TakesEveryOptionWithItsMeaning) {
    const FlashOptions options =
        Accepted({"--kind",    "1",       "--port",          "COM7",      "--port",
                  "COM8",      "--mode",  "online",          "--address", "12",
                  "--version", "2.10",    "--command-pause", "250",       "--packet-file",
                  "out.txt",   "--trace", "t.jsonl",         "--json",    "--no-reply-check", "KPL_x.hex"});
    EXPECT_EQ(options.kind, 1);
    EXPECT_EQ(options.ports, (std::vector<std::string>{"COM7", "COM8"}));
    EXPECT_TRUE(options.online);
    EXPECT_EQ(options.address, 12);
    EXPECT_EQ(options.version, "2.10");
    EXPECT_EQ(options.commandPauseMs, 250u);
    EXPECT_EQ(options.packetFile, "out.txt");
    EXPECT_EQ(options.tracePath, "t.jsonl");
    EXPECT_TRUE(options.json);
    EXPECT_TRUE(options.noReplyCheck);
    EXPECT_EQ(options.hexPath, "KPL_x.hex");

    // The image first and the options after it are accepted too, so position does not matter;
    // without --mode the mode is passive, without --port the list is empty, and without
    // --no-reply-check the check stays on.
    const FlashOptions hive = Accepted({"UPGRADE_HGX.hex", "--kind", "5", "--channel", "inner"});
    EXPECT_EQ(hive.channel, kChannelInner);
    EXPECT_FALSE(hive.online);
    EXPECT_TRUE(hive.ports.empty());  // config.ini's port then
    EXPECT_FALSE(hive.noReplyCheck);  // config.ini's [com] checkreplies then
}

// The options only a bench run takes: --wait for flash, and --station, --operator and --bell for
// the station command; --verify is accepted by both.
TEST(FlashOptions, TheBenchOptions) {
    const FlashOptions flash = Accepted({"--kind", "2", "--wait", "30", "--verify", "--dry-run", "a.hex"});
    EXPECT_EQ(flash.waitSeconds, 30u);
    EXPECT_TRUE(flash.verify);
    EXPECT_TRUE(flash.dryRun);
    // Without --wait, waitSeconds is an empty optional rather than zero, which the table below
    // refuses.
    EXPECT_FALSE(Accepted({"--kind", "2", "a.hex"}).waitSeconds.has_value()) << "one try unless asked";

    // A value with a space comes through as one word, as a shell would pass it quoted.
    const auto parsed = Parse({"--kind", "2", "--station", "bench 3", "--operator", "Li Wei", "--verify", "--bell",
                               "a.hex"},
                              UpdateCommand::Station);
    // On a refusal the message is streamed, so the failure shows why the line was refused.
    ASSERT_TRUE(std::holds_alternative<FlashOptions>(parsed)) << std::get<UsageError>(parsed).message;
    const FlashOptions& station = std::get<FlashOptions>(parsed);
    EXPECT_EQ(station.stationName, "bench 3");
    EXPECT_EQ(station.operatorName, "Li Wei");
    EXPECT_TRUE(station.verify);
    EXPECT_TRUE(station.bell);
}

// 0 and 63 are the two ends of the accepted module address range; 64, 256 and -1 are refused in
// the table below.
TEST(FlashOptions, TakesTheModuleAddressesTheWindowTakes) {
    for (const char* address : {"0", "63"})
        EXPECT_EQ(Accepted({"--kind", "2", "--address", address, "a.hex"}).address, std::stoi(address));
}

// --help and -h give options with help set wherever they stand, even beside words that would
// otherwise be refused, such as kind 9 or an unknown option.
TEST(FlashOptions, HelpWinsWhereverItStands) {
    for (const auto& words : std::vector<std::vector<std::string>>{
             {"--help"}, {"-h"}, {"--kind", "9", "--help"}, {"--bogus", "x.hex", "-h"}}) {
        const auto parsed = Parse(words);
        ASSERT_TRUE(std::holds_alternative<FlashOptions>(parsed)) << words.back();
        EXPECT_TRUE(std::get<FlashOptions>(parsed).help);
    }
}

// One refused command line: the name of the test, its words, a part the one-line error must
// contain, and the command it is parsed for.
struct WrongUsage {
    const char* name;
    std::vector<std::string> words;
    // A substring, not the whole message, so a row can check just the start of a longer text such
    // as the allowed options.
    const char* message;  // what the error must say
    // Flash unless the row sets Station; the station rows check options that one command takes and
    // the other refuses.
    UpdateCommand command = UpdateCommand::Flash;
};

// Test names stay the row's name, not the bytes of the row.
void PrintTo(const WrongUsage& row, std::ostream* out) { *out << row.name; }

// Runs NamesTheArgumentAndWhatIsAllowed once for each WrongUsage row listed below.
class FlashOptionsWrong : public ::testing::TestWithParam<WrongUsage> {};

// Each row must be refused as a UsageError whose message contains the row's text and holds no
// newline, so it stays one line rather than the usage text.
TEST_P(FlashOptionsWrong, NamesTheArgumentAndWhatIsAllowed) {
    const auto parsed = Parse(GetParam().words, GetParam().command);
    ASSERT_TRUE(std::holds_alternative<UsageError>(parsed));
    const std::string& message = std::get<UsageError>(parsed).message;
    EXPECT_NE(message.find(GetParam().message), std::string::npos) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << "one line, not the usage text: " << message;
}

// The last argument names each instance after the row's name field, which only has letters, as
// test names need.
INSTANTIATE_TEST_SUITE_P(
    Table, FlashOptionsWrong,
    ::testing::Values(
        WrongUsage{"KindTooHigh", {"--kind", "6", "a.hex"}, "--kind must be 1 to 5, not \"6\""},
        WrongUsage{"KindZero", {"--kind", "0", "a.hex"}, "--kind must be 1 to 5"},
        WrongUsage{"KindNotANumber", {"--kind", "KPL", "a.hex"}, "--kind must be 1 to 5, not \"KPL\""},
        WrongUsage{"KindMissing", {"a.hex"}, "--kind is required: 1 to 5"},
        WrongUsage{"NoImage", {"--kind", "2"}, "no image given"},
        WrongUsage{"TwoImages", {"--kind", "2", "a.hex", "b.hex"}, "one image only: \"a.hex\" and \"b.hex\""},
        WrongUsage{"ValueMissing", {"a.hex", "--kind"}, "--kind needs a value"},
        WrongUsage{"UnknownOption",
                   {"--kind", "2", "--speed", "9", "a.hex"},
                   "unknown option --speed; allowed: --kind"},
        WrongUsage{"Mode", {"--kind", "2", "--mode", "active", "a.hex"}, "--mode must be passive or online"},
        WrongUsage{
            "Channel", {"--kind", "5", "--channel", "usb", "a.hex"}, "--channel must be inner or wifi"},
        WrongUsage{
            "AddressTooHigh", {"--kind", "1", "--address", "64", "a.hex"}, "--address must be 0 to 63"},
        WrongUsage{
            "AddressFarTooHigh", {"--kind", "1", "--address", "256", "a.hex"}, "--address must be 0 to 63"},
        WrongUsage{
            "AddressNegative", {"--kind", "1", "--address", "-1", "a.hex"}, "--address must be 0 to 63"},
        WrongUsage{
            "Version", {"--kind", "2", "--version", "1.2.3", "a.hex"}, "--version must be two numbers"},
        WrongUsage{"VersionRange", {"--kind", "2", "--version", "256.0", "a.hex"}, "--version must be"},
        WrongUsage{"PauseNegative",
                   {"--kind", "2", "--command-pause", "-1", "a.hex"},
                   "--command-pause must be a number of milliseconds, 0 or more, not \"-1\""},
        WrongUsage{"PauseNotANumber",
                   {"--kind", "2", "--command-pause", "soon", "a.hex"},
                   "--command-pause must be a number of milliseconds"},
        WrongUsage{"PortTwice",
                   {"--kind", "2", "--port", "COM7", "--port", "COM7", "a.hex"},
                   "--port COM7 is given twice"},
        WrongUsage{"PortEmpty", {"--kind", "2", "--port", "", "a.hex"}, "--port needs a port name"},
        WrongUsage{"OnlineForAPassiveKind",
                   {"--kind", "4", "--mode", "online", "QXRQ7_MK.hex"},
                   "--mode online: kind 4 (Q7-MK) has the passive mode only"},
        WrongUsage{"JsonAndQuiet", {"--kind", "2", "--json", "--quiet", "a.hex"}, "--json and --quiet"},
        WrongUsage{"WaitZero", {"--kind", "2", "--wait", "0", "a.hex"}, "--wait must be a number of seconds, 1 to"},
        WrongUsage{"WaitTooLong", {"--kind", "2", "--wait", "86401", "a.hex"}, "--wait must be"},
        WrongUsage{"WaitOnline",
                   {"--kind", "1", "--mode", "online", "--wait", "30", "a.hex"},
                   "--wait: the online mode connects the module"},
        WrongUsage{"StationNameForFlash", {"--kind", "2", "--station", "b3", "a.hex"}, "unknown option --station"},
        WrongUsage{"BellForFlash", {"--kind", "2", "--bell", "a.hex"}, "unknown option --bell"},
        WrongUsage{"WaitForStation",
                   {"--kind", "2", "--wait", "30", "a.hex"},
                   "unknown option --wait",
                   UpdateCommand::Station},
        WrongUsage{"StationOnline",
                   {"--kind", "1", "--mode", "online", "a.hex"},
                   "--mode online: the station waits for each product's reset",
                   UpdateCommand::Station},
        WrongUsage{"OperatorEmpty", {"--kind", "2", "--operator", "", "a.hex"}, "--operator needs a name",
                   UpdateCommand::Station}),
    [](const auto& info) { return std::string(info.param.name); });

// Without quiet or json the terminal flag decides between Live and Lines; quiet gives Quiet and
// json gives Json even on a terminal.
TEST(FlashOptions, StyleFollowsTheOptionsAndTheTerminal) {
    FlashOptions options;
    EXPECT_EQ(StyleFor(options, true), ProgressStyle::Live);
    EXPECT_EQ(StyleFor(options, false), ProgressStyle::Lines);
    options.quiet = true;
    EXPECT_EQ(StyleFor(options, true), ProgressStyle::Quiet);
    options.quiet = false;
    options.json = true;
    EXPECT_EQ(StyleFor(options, true), ProgressStyle::Json);
}

// The flash help starts with its usage line, lists each of the exit codes 0, 1, 2, 3, 4 and 130 at
// the start of an indented line, and shows a two-port example.
TEST(FlashOptions, HelpListsTheExitCodesAndATwoPortExample) {
    const std::string help = CommandHelp(Command::Flash);
    EXPECT_EQ(help.rfind("usage: qxr-flash flash --kind N", 0), 0u) << help;
    // The newline and two spaces before each code make sure a code is found as a list entry, not
    // as a digit inside another number or word.
    for (const char* code : {"\n  0 ", "\n  1 ", "\n  2 ", "\n  3 ", "\n  4 ", "\n  130 "})
        EXPECT_NE(help.find(code), std::string::npos) << code;
    EXPECT_NE(help.find("--port COM7 --port COM8"), std::string::npos);
    // The station help must tell about Ctrl-C, PASS or FAIL, and list --station and --bell as
    // indented option lines.
    const std::string station = CommandHelp(Command::Station);
    for (const char* words : {"Ctrl-C", "PASS or FAIL", "  --station NAME ", "  --bell "})
        EXPECT_NE(station.find(words), std::string::npos) << words;
    // The station help must not mention --wait at all, since the parser refuses it for a station.
    EXPECT_EQ(station.find("--wait"), std::string::npos) << "a station waits for every product anyway";
}

}  // namespace
}  // namespace qxr::cli
