// What the man pages, the completion and the package say against what the programs do: every
// command has --help, every option it lists is documented and completed, and the package asks for
// what its completion needs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>

#include "TempDir.h"
#include "OptionWords.h"
#include "TestPaths.h"
#include "ToolRun.h"

namespace qxr::test {
namespace {

namespace fs = std::filesystem;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A man page writes --swap-after as \-\-swap\-after.
bool InManPage(const std::string& page, const std::string& option) {
    std::string escaped;
    // Each dash becomes a backslash and a dash and every other character is kept, so "--log" is
    // looked for as "\-\-log".
    for (char c : option) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
    return Has(page, escaped);
}

// The options bash completion offers after `qxr-flash NAME`: its line `NAME) options="..." ;;`.
std::set<std::string> CompletedOptions(const std::string& script, const std::string& name) {
    // The case must sit on a line indented by exactly eight spaces and be followed straight away
    // by `) options="`. A name that is not found gives an empty set, so every option of that
    // command then fails the completion check.
    const size_t at = script.find("        " + name + ") options=\"");
    if (at == std::string::npos) return {};
    // Only the text from the case up to its first ";;" is read, so options of later cases are not
    // counted. If no ";;" follows, npos makes the substring run to the end of the script.
    return OptionsIn(script.substr(at, script.find(";;", at) - at));
}

TEST(DocumentationTest, EveryCommandHasHelpAndEveryOptionIsInItsManPageAndCompletion) {
    TempDir dir;
    // qxr-devsim's help has no subcommands here, so its own options are checked against its man
    // page only.
    const std::string devsimPage = ReadFile(SourceDir() / "packaging" / "man" / "qxr-devsim.1");
    const ToolRun devsim =
        RunTool(ShellQuote((BinDir() / "qxr-devsim").string()), {"--help"}, dir.Path() / "err.txt");
    ASSERT_EQ(devsim.exitCode, 0);
    for (const std::string& option : OptionsIn(devsim.out))
        EXPECT_TRUE(InManPage(devsimPage, option)) << "qxr-devsim(1) lacks " << option;

    const std::string flashPage = ReadFile(SourceDir() / "packaging" / "man" / "qxr-flash.1");
    const std::string completion = ReadFile(SourceDir() / "packaging" / "completion" / "qxr-flash");
    const std::string flash = ShellQuote((BinDir() / "qxr-flash").string());
    const ToolRun commands = RunTool(flash, {"--help"}, dir.Path() / "err.txt");
    ASSERT_EQ(commands.exitCode, 0);
    std::vector<std::string> names;
    // A command line is indented by exactly two spaces and does not start with "--". The name runs
    // up to the next space, so "  flash  writes" gives "flash".
    for (const std::string& line : Lines(commands.out))
        if (line.starts_with("  ") && !line.starts_with("   ") && !line.starts_with("  --"))
            names.push_back(line.substr(2, line.find(' ', 2) - 2));
    // If the help's layout yields few names, the test fails here instead of passing with little
    // checked.
    ASSERT_GE(names.size(), 9u) << commands.out;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const ToolRun help = RunTool(flash, {name, "--help"}, dir.Path() / "err.txt");
        EXPECT_EQ(help.exitCode, 0) << help.err;
        EXPECT_TRUE(Has(help.out, "usage: qxr-flash " + name)) << help.out;
        // The completed set is read once per command and reused for each option that the command's
        // help lists.
        const std::set<std::string> completed = CompletedOptions(completion, name);
        for (const std::string& option : OptionsIn(help.out)) {
            EXPECT_TRUE(InManPage(flashPage, option)) << "qxr-flash(1) lacks " << name << ' ' << option;
            EXPECT_TRUE(completed.count(option)) << "completion lacks " << name << ' ' << option;
        }
    }
}

TEST(PackageTest, TheCommandLinePackageRecommendsBashCompletionForTheCompletionItInstalls) {
    // CPack's settings as configured for this build.
    const std::string config = ReadFile(BinDir().parent_path() / "CPackConfig.cmake");
    ASSERT_FALSE(config.empty()) << "no CPackConfig.cmake beside " << BinDir();
    std::smatch recommends;
    ASSERT_TRUE(
        std::regex_search(config, recommends, std::regex("CPACK_DEBIAN_FLASH_PACKAGE_RECOMMENDS \"([^\"]*)\"")))
        << config;
    // bash-completion must be a whole comma-separated entry, at the start or after a comma and
    // spaces, and followed by a comma or the end. So a longer name such as "bash-completion-extra"
    // does not match.
    const std::regex bashCompletion("(^|, *)bash-completion(,|$)");
    EXPECT_TRUE(std::regex_search(recommends[1].str(), bashCompletion)) << recommends[1];
}

}  // namespace
}  // namespace qxr::test
