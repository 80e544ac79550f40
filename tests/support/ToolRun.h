#pragma once
// Running one of our command-line tools through the shell and keeping what it printed.
#include <stdio.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace qxr::test {

struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// One word for the shell, whatever it holds.
inline std::string ShellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += (c == '\'') ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs `prefix` (already quoted as the shell needs it) with each of `args` as one word. Standard
// output is kept as it comes; standard error goes through `errPath` and is read back.
inline ToolRun RunTool(const std::string& prefix, std::initializer_list<std::string> args,
                       const std::filesystem::path& errPath) {
    std::string command = prefix;
    for (const auto& a : args) command += " " + ShellQuote(a);
    command += " 2>" + ShellQuote(errPath.string());
    ToolRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    size_t got = 0;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, got);
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream err(errPath, std::ios::binary);
    run.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
    return run;
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace qxr::test
