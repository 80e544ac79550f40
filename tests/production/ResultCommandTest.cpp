// The command after each unit: what it is told, how its failures read on the port's line, and that
// a hung one is stopped with everything it started.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "TempDir.h"
#include "production/ResultCommand.h"

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#endif

namespace qxr::production {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

UnitResult FailedUnit() {
    // Values a shell would act on if they were pasted into the command's text.
    return UnitResult{.port = "COM7",
                      .unit = 12,
                      .serial = "QX-42;touch pwned $(touch pwned2) `touch pwned3` \"q\" & |",
                      .passed = false,
                      .outcome = "failed at packet 7: Update Fail"};
}

// The unit's variables as the command wrote them to env.txt, every line of each (a variable the
// program had already must not come twice).
std::multimap<std::string, std::string> SeenVariables(const TempDir& dir) {
    const std::vector<std::string> names = {"QXR_OUTCOME", "QXR_PORT", "QXR_RESULT", "QXR_SERIAL",
                                            "QXR_UNIT"};
    std::multimap<std::string, std::string> seen;
    std::ifstream in(dir.Path() / "env.txt", std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string name = line.substr(0, line.find('='));
        if (std::find(names.begin(), names.end(), name) != names.end())
            seen.emplace(name, line.substr(name.size() + 1));
    }
    return seen;
}

void SetVariable(const char* name, const char* value) {
#ifdef _WIN32
    _putenv_s(name, value);
#else
    setenv(name, value, 1);
#endif
}

TEST(ResultCommandTest, TheUnitReachesTheCommandInItsEnvironmentOnly) {
    TempDir dir;  // the command runs in the current folder, this one
    // One left in the program's own environment is replaced, not doubled.
    SetVariable("QXR_SERIAL", "stale");
#ifdef _WIN32
    const ResultCommand command("set QXR_> env.txt");
#else
    const ResultCommand command("env | grep '^QXR_' > env.txt");
#endif
    EXPECT_EQ(command.Run(FailedUnit()), std::nullopt);
    SetVariable("QXR_SERIAL", "");
    const auto seen = SeenVariables(dir);
    EXPECT_EQ(seen,
              (std::multimap<std::string, std::string>{{"QXR_OUTCOME", "failed at packet 7: Update Fail"},
                                                       {"QXR_PORT", "COM7"},
                                                       {"QXR_RESULT", "FAIL"},
                                                       {"QXR_SERIAL", FailedUnit().serial},
                                                       {"QXR_UNIT", "12"}}));
    for (const char* name : {"pwned", "pwned2", "pwned3"})
        EXPECT_FALSE(std::filesystem::exists(dir.Path() / name)) << "the serial ran as a command";
}

TEST(ResultCommandTest, ARecordGivesTheUnitItsResultAndOutcome) {
    UpdateRecord record;
    record.port = "COM8";
    record.unit = 3;
    record.serial = "QX-0043";
    record.complete = true;
    const auto passed = ResultEnvironment(UnitResultOf(record));
    EXPECT_EQ(passed, (std::vector<std::pair<std::string, std::string>>{{"QXR_PORT", "COM8"},
                                                                        {"QXR_UNIT", "3"},
                                                                        {"QXR_SERIAL", "QX-0043"},
                                                                        {"QXR_RESULT", "PASS"},
                                                                        {"QXR_OUTCOME", "complete"}}));
    record.complete = false;
    record.cancelled = true;
    record.unit.reset();
    record.serial.clear();
    const auto cancelled = ResultEnvironment(UnitResultOf(record));
    EXPECT_EQ(cancelled[1].second, "");
    EXPECT_EQ(cancelled[2].second, "");
    EXPECT_EQ(cancelled[3].second, "FAIL");
    EXPECT_EQ(cancelled[4].second, "cancelled");
}

// Commands the system's shell runs, and what the port's line says of each.
TEST(ResultCommandTest, AFailedCommandIsToldInAFewWords) {
    TempDir dir;
    struct Case {
        const char* command;
        std::optional<std::string> failure;  // a beginning, where the shell words the rest
        bool whole;
    };
    const Case cases[] = {
        {"exit 0", std::nullopt, true},
#ifdef _WIN32
        {"echo printer offline 1>&2 & exit 3", "after-unit command failed with exit code 3: printer offline",
         true},
        {"no-such-command-of-qxr", "after-unit command not found (exit code 9009)", false},
#else
        {"echo 'first line'; echo 'printer offline' >&2; echo; exit 3",
         "after-unit command failed with exit code 3: printer offline", true},
        {"no-such-command-of-qxr", "after-unit command not found (exit code 127): ", false},
        {"kill -9 $$", "after-unit command killed by signal 9", true},
        // More than a pipe holds: read while it runs, else it would never end.
        {"head -c 300000 /dev/zero | tr '\\0' x; echo; echo done; exit 2",
         "after-unit command failed with exit code 2: done", true},
        // Its standard input is not the station's (where the scanner's lines come in).
        {"if read -r line; then echo \"took $line\"; exit 4; fi; exit 0", std::nullopt, true},
        // Signals as a fresh program has them, though the station ignores SIGPIPE.
        {"(yes; echo \"yes ended with $?\" >&2) | head -n 1 >/dev/null; exit 5",
         "after-unit command failed with exit code 5: yes ended with 141", true},
#endif
    };
#ifndef _WIN32
    // A scan waiting on the program's standard input, and SIGPIPE ignored as the station does.
    int scans[2];
    ASSERT_EQ(pipe(scans), 0);
    ASSERT_EQ(write(scans[1], "QX-0042\n", 8), 8);
    const int savedInput = dup(STDIN_FILENO);
    dup2(scans[0], STDIN_FILENO);
    const auto savedPipeSignal = signal(SIGPIPE, SIG_IGN);
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const auto failure = ResultCommand(c.command, 20s).Run(FailedUnit());
        if (!c.failure || c.whole) {
            EXPECT_EQ(failure, c.failure);
        } else {
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->rfind(*c.failure, 0), 0u) << *failure;
        }
    }
#ifndef _WIN32
    signal(SIGPIPE, savedPipeSignal);
    dup2(savedInput, STDIN_FILENO);
    close(savedInput);
    close(scans[0]);
    close(scans[1]);
#endif
}

TEST(ResultCommandTest, FailuresReadTheSameFromAnySystem) {
    const std::string longLine(100, 'e');
    const std::string accented = std::string(79, 'a') + "\xC3\xA9z";  // é across the cut
    struct Case {
        ShellCommandResult result;
        std::chrono::milliseconds limit;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {{ShellCommandEnd::Exited, 0, "all fine\n", {}}, 30s, std::nullopt},
        {{ShellCommandEnd::Exited, 1, "", {}}, 30s, "after-unit command failed with exit code 1"},
        {{ShellCommandEnd::Exited, 1, "\r\n  \n", {}}, 30s, "after-unit command failed with exit code 1"},
        {{ShellCommandEnd::Exited, static_cast<int>(0xC0000005u), "", {}},
         30s,
         "after-unit command failed with exit code 0xC0000005"},
        {{ShellCommandEnd::Exited, 2, "a\tb\r\n", {}},
         30s,
         "after-unit command failed with exit code 2: a b"},
        {{ShellCommandEnd::Exited, 2, longLine, {}},
         30s,
         "after-unit command failed with exit code 2: " + std::string(80, 'e') + "..."},
        {{ShellCommandEnd::Exited, 2, accented, {}},
         30s,
         "after-unit command failed with exit code 2: " + std::string(79, 'a') + "..."},
        {{ShellCommandEnd::TimedOut, 0, "still printing\n", {}},
         30s,
         "after-unit command took longer than 30 s: stopped"},
        {{ShellCommandEnd::TimedOut, 0, "", {}},
         1500ms,
         "after-unit command took longer than 1500 ms: stopped"},
        {{ShellCommandEnd::CannotStart, 0, "", "No such file or directory"},
         30s,
         "after-unit command cannot start: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result.output);
        EXPECT_EQ(ResultCommandFailure(c.result, c.limit), c.text);
    }
}

#ifndef _WIN32
// Whether a process is gone (or a zombie waiting for its parent to reap it).
bool ProcessEnded(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const size_t close = text.rfind(')');
    return text.empty() || (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z');
}
#endif

TEST(ResultCommandTest, OnWindowsACommandThatWouldLetCmdExpandAValueIsRefused) {
    struct Case {
        const char* command;
        bool windows;
        bool refused;
    };
    const Case cases[] = {
        {"label.exe %QXR_SERIAL%", true, true},     // cmd expands, then parses & | < >
        {"label.exe \"%QXR_SERIAL%\"", true, true},  // quotes do not stop it
        {"label.exe --from-environment", true, false},
        {"label.sh \"$QXR_SERIAL\"", false, false},  // sh expands after parsing
        {"printf %s \"$QXR_SERIAL\"", false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResultCommandLineRefusal(c.command, c.windows).has_value(), c.refused) << c.command;
}

TEST(ResultCommandTest, AHungCommandIsStoppedWithWhatItStarted) {
    TempDir dir;
#ifdef _WIN32
    const char* hung = "for /l %i in (0,0,1) do rem";
#else
    // A child of its own that would outlive the shell, and the shell itself waiting.
    const char* hung = "sleep 60 & echo $! > background.pid; sleep 60";
#endif
    const auto started = std::chrono::steady_clock::now();
    const auto failure = ResultCommand(hung, 500ms).Run(FailedUnit());
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(failure, "after-unit command took longer than 500 ms: stopped");
    EXPECT_LT(took, 20s) << "held the caller far beyond its limit";
#ifndef _WIN32
    pid_t background = 0;
    std::ifstream(dir.Path() / "background.pid") >> background;
    ASSERT_GT(background, 0);
    bool ended = false;
    for (int i = 0; i < 100 && !(ended = ProcessEnded(background)); ++i) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(ended) << "the command's own child was left running";
    if (!ended) kill(background, SIGKILL);
#endif
}

}  // namespace
}  // namespace qxr::production
