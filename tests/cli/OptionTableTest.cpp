// The option table and what is made from it: the parser every command reads its arguments with,
// the --help texts, and the man page and completion kept in the tree.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "OptionWords.h"
#include "TestPaths.h"
#include "cli/BashCompletion.h"
#include "cli/CommandTable.h"
#include "cli/HelpText.h"
#include "cli/ManPage.h"
#include "cli/OptionParser.h"
#include "cli/OptionTable.h"

namespace qxr::cli {
namespace {

// Copies the words into string views that point into `words`. The views stay valid because `words`
// outlives the call to ParseCommandLine, which takes the arguments first and the command second.
std::variant<ParsedArgs, UsageError> Parse(Command command, const std::vector<std::string>& words) {
    const std::vector<std::string_view> args(words.begin(), words.end());
    return ParseCommandLine(args, command);
}

// On a refusal this records a non-fatal failure and returns an empty ParsedArgs for the same
// command. The test keeps running, and its later expectations fail against that empty result
// instead of std::get throwing.
ParsedArgs Accepted(Command command, const std::vector<std::string>& words) {
    auto parsed = Parse(command, words);
    if (const auto* error = std::get_if<UsageError>(&parsed)) {
        ADD_FAILURE() << "refused: " << error->message;
        return ParsedArgs(command);
    }
    return std::get<ParsedArgs>(parsed);
}

// This is the mirror of Accepted: an accepted command line records a failure and returns an empty
// message. Every equality check against an expected message then fails as well.
std::string Refused(Command command, const std::vector<std::string>& words) {
    auto parsed = Parse(command, words);
    if (!std::holds_alternative<UsageError>(parsed)) {
        ADD_FAILURE() << "accepted";
        return {};
    }
    return std::get<UsageError>(parsed).message;
}

using test::OptionsIn;

TEST(OptionParser, AValueIsTheNextArgumentWhateverItLooksLike) {
    // "-1" is the address refused, not an option; "-" alone is a word.
    EXPECT_EQ(Refused(Command::Test, {"--address", "-1"}), "--address must be 0 to 255, not \"-1\"");
    // "--folder" takes a value, so the next argument "--json" is taken as its text even though it
    // looks like an option. That leaves "-" as the only plain word.
    const ParsedArgs parsed = Accepted(Command::Log, {"--folder", "--json", "-"});
    EXPECT_EQ(parsed.Text("--folder"), "--json");
    EXPECT_FALSE(parsed.Has("--json"));
    EXPECT_EQ(parsed.Words(), std::vector<std::string>{"-"});
}

TEST(OptionParser, ARepeatableOptionKeepsEveryValueAnotherOnlyItsLast) {
    // Both --port values are kept in order. The second --wait replaces the first, so Integer gives
    // 9 and Texts holds one element.
    const ParsedArgs parsed = Accepted(Command::Info, {"--port", "COM7", "--wait", "5", "--port", "COM8", "--wait", "9"});
    EXPECT_EQ(parsed.Texts("--port"), (std::vector<std::string>{"COM7", "COM8"}));
    EXPECT_EQ(parsed.Integer("--wait"), 9);
    EXPECT_EQ(parsed.Texts("--wait").size(), 1u);
}

TEST(OptionParser, EachCommandTakesItsOwnRowsOnly) {
    // --address is a module address (0 to 63) for flash and a test address (0 to 255) for test.
    EXPECT_EQ(Accepted(Command::Test, {"--address", "200"}).Integer("--address"), 200);
    // Only the start of the message is checked with find, because flash's range 0 to 63 refuses
    // 200 while test's 0 to 255 accepts it.
    EXPECT_NE(Refused(Command::Flash, {"--address", "200"}).find("--address must be 0 to 63"), std::string::npos);
    // --baud belongs to info and encryption: the test always runs at 9600 baud.
    const auto parsed = Parse(Command::Test, {"--baud", "9600"});
    ASSERT_TRUE(std::holds_alternative<UsageError>(parsed));
    const UsageError& error = std::get<UsageError>(parsed);
    EXPECT_EQ(error.kind, UsageError::Kind::UnknownOption);
    EXPECT_EQ(error.argument, "--baud");
    // The allowed list is the set of options Command::Test takes. Giving test another option row
    // changes this expected text.
    EXPECT_EQ(error.message, "unknown option --baud; allowed: --port, --address, --json, --help");
}

TEST(OptionParser, RefusesAValueAsItsRowSays) {
    struct Row {
        Command command;
        std::vector<std::string> words;
        const char* message;
    };
    // The rows cover a number far past its range, an upper bound plus one, a word outside a fixed
    // set, and empty values. Note that --trace and --version word an empty value differently. In
    // the last row --last is the final word, so it has no next argument to take as its value.
    const Row rows[] = {
        {Command::Flash, {"--kind", "99999999999"}, "--kind must be 1 to 5, not \"99999999999\""},
        {Command::Flash, {"--wait", "86401"}, "--wait must be a number of seconds, 1 to 86400, not \"86401\""},
        {Command::Flash, {"--channel", "usb"}, "--channel must be inner or wifi, not \"usb\""},
        {Command::Flash, {"--version", ""}, "--version must be two numbers 0 to 255 joined by a point (1.8), not \"\""},
        {Command::Flash, {"--trace", ""}, "--trace needs a file name"},
        {Command::Info, {"--baud", "0"}, "--baud must be a baud rate such as 57600, not \"0\""},
        {Command::Log, {"--last", "-1"}, "--last must be a number of updates, 0 or more, not \"-1\""},
        {Command::Log, {"--json", "--last"}, "--last needs a value"},
    };
    for (const Row& row : rows) {
        // The trace names the failing row, since all rows run in one test.
        SCOPED_TRACE(row.message);
        EXPECT_EQ(Refused(row.command, row.words), row.message);
    }
}

TEST(OptionParser, AskingForANameTheCommandHasNoRowForIsTheProgramsFault) {
    const ParsedArgs parsed = Accepted(Command::Ports, {"--json"});
    // Has throws logic_error for any name the command has no row for. "--jsno" is in no row at
    // all. "--kind" has a row for flash but not for ports. The (void) discards the result inside
    // EXPECT_THROW.
    EXPECT_THROW((void)parsed.Has("--jsno"), std::logic_error);
    EXPECT_THROW((void)parsed.Has("--kind"), std::logic_error);
}

// Every option a command's usage line names is one the command takes, and its help lists every
// option it takes: the hand-written usage lines cannot drift from the table.
TEST(CommandTable, UsageLinesAndHelpNameTheOptionsEachCommandTakes) {
    // For each command, every option its synopsis names must resolve through FindOption. Then
    // every option row that lists the command must appear in its help.
    for (const CommandRow& row : AllCommands()) {
        SCOPED_TRACE(row.name);
        for (const std::string& option : OptionsIn(std::string(row.synopsis)))
            EXPECT_NE(FindOption(option, row.command), nullptr) << option;
        const std::string help = CommandHelp(row.command);
        for (const OptionRow& option : AllOptions()) {
            if (!option.commands.Has(row.command)) continue;
            // Prefixing "\n  " anchors the label at the start of an indented line. A mention
            // inside another option's description therefore does not count.
            EXPECT_NE(help.find("\n  " + OptionLabel(option)), std::string::npos) << option.name;
        }
    }
}

TEST(HelpText, WrapsAtBlanksWithinTheWidth) {
    // The width includes the indent. "  one two" is 9 characters, and adding " three" would make
    // 15, so "three" starts a new line. Every line, the last included, ends with a newline.
    EXPECT_EQ(WrapText("one two three four", 9, "  "), "  one two\n  three\n  four\n");
    EXPECT_EQ(WrapText("a verylongword b", 6, ""), "a\nverylongword\nb\n") << "a longer word stands alone";
    // No line of an option list is wider than a terminal of 100 columns.
    for (const CommandRow& row : AllCommands()) {
        const std::string help = CommandHelp(row.command);
        // The option list is taken to start at the first blank line followed by an indented dash.
        const size_t options = help.find("\n\n  -");
        ASSERT_NE(options, std::string::npos) << row.name;
        // Starting at options + 2 skips the two newlines. The loop stops at the next empty line,
        // where the character at `at` is itself a newline, or at the end of the text.
        for (size_t at = options + 2; at < help.size() && help[at] != '\n';) {
            const size_t end = help.find('\n', at);
            // The width is counted in bytes up to, not including, the newline.
            EXPECT_LE(end - at, 100u) << row.name << ": " << help.substr(at, end - at);
            at = end + 1;
        }
    }
}

// Binary mode keeps line ends byte for byte for the comparisons below. A file that cannot be
// opened reads as an empty string.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// CI fails while the man page or the completion in the tree is not what the tables make.
TEST(GeneratedDocs, TheManPageAndTheCompletionInTheTreeAreWhatTheTablesMake) {
    // Each file in the source tree is compared with what the generators make from the tables now.
    const std::filesystem::path packaging = qxr::test::SourceDir() / "packaging";
    const std::string manTemplate = ReadFile(packaging / "man" / "qxr-flash.1.in");
    // This stops the test here, so an unreadable template cannot turn the next check into a
    // comparison of two near-empty pages.
    ASSERT_FALSE(manTemplate.empty());
    EXPECT_EQ(ReadFile(packaging / "man" / "qxr-flash.1"), ManPageFromTemplate(manTemplate))
        << "packaging/man/qxr-flash.1 is not made from its template and the option table: run make docs";
    EXPECT_EQ(ReadFile(packaging / "completion" / "qxr-flash"), BashCompletionScript())
        << "packaging/completion/qxr-flash is not made from the option table: run make docs";
}

TEST(ManPage, ReplacesPlaceholderLinesOnlyAndRefusesUnknownOnes) {
    // Only a line that is wholly a placeholder is replaced, so "@inline@" inside a sentence stays
    // as written. "@OPTIONS log@" becomes a .RS/.TP list of log's options, closed by .RE.
    const std::string page = ManPageFromTemplate(".TH X 1\nan @inline@ word\n@OPTIONS log@\n.SH END");
    // rfind with start position 0 succeeds only at 0, so this is a prefix check.
    EXPECT_EQ(page.rfind(".TH X 1\nan @inline@ word\n.RS\n.TP\n\\fB\\-\\-last\\fR \\fIN\\fR\nOnly the N most recent updates.\n", 0), 0u) << page;
    EXPECT_TRUE(page.ends_with(".RE\n.SH END")) << page;
    EXPECT_EQ(page.find("\\-\\-help"), std::string::npos) << "every command has --help: the page says it once";
    // Both an unknown command inside a placeholder and an unknown placeholder name throw
    // runtime_error.
    EXPECT_THROW(ManPageFromTemplate("@OPTIONS nosuch@\n"), std::runtime_error);
    EXPECT_THROW(ManPageFromTemplate("@SYNOPSYS@\n"), std::runtime_error);
    // "station except flash" lists the options station takes that flash does not. The set below is
    // built from the table the same way, for comparison.
    std::string station = ManPageFromTemplate("@OPTIONS station except flash@\n");
    // This turns roff's "\-" back into "-", so OptionsIn can find the option names.
    station = std::regex_replace(station, std::regex(R"(\\-)"), "-");
    std::set<std::string> stationOnly;
    for (const OptionRow& option : AllOptions())
        if (option.commands.Has(Command::Station) && !option.commands.Has(Command::Flash))
            stationOnly.insert(std::string(option.name));
    // This check ensures the set is not empty, so the comparison below cannot pass with both sides
    // empty.
    EXPECT_TRUE(stationOnly.contains("--station"));
    EXPECT_EQ(OptionsIn(station), stationOnly) << station;
}

TEST(ManPage, EscapesWhatRoffWouldReadOtherwise) {
    // Hyphens become \-, and a backslash becomes \e. A leading period or apostrophe, which roff
    // reads as a control line, gets the zero-width \& in front.
    EXPECT_EQ(RoffEscape("--dry-run"), "\\-\\-dry\\-run");
    EXPECT_EQ(RoffEscape("a\\b"), "a\\eb");
    EXPECT_EQ(RoffEscape(".hidden"), "\\&.hidden");
    EXPECT_EQ(RoffEscape("'quoted"), "\\&'quoted");
}

}  // namespace
}  // namespace qxr::cli
