/*
 * Builds the whole bash completion script for qxr-flash as one string from the command and option
 * tables. It writes a fixed head with the port helper, then completion of the first word from the
 * command names. Next comes one case on the previous word for option values, in which options that
 * complete the same way share an arm. It ends with a case per command giving the options it takes,
 * and commands that take HEX files are offered HEX files and folders for other words.
 */
#include "cli/BashCompletion.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/CommandTable.h"
#include "cli/OptionTable.h"

namespace qxr::cli {
namespace {

// A range this short is offered whole, as the product kinds are.
constexpr int64_t kMostNumbersOffered = 10;

// Emitted unchanged at the top of every script. The port helper takes the word being completed as
// $1 and adds file names only when that word starts with a slash.
constexpr std::string_view kHead =
    "# bash completion for qxr-flash: its commands, their options, and the COM names of the serial\n"
    "# ports that exist here (qxr-flash ports --names). Made by `make docs` from the command and option\n"
    "# tables of src/cli: change them, not this file.\n"
    "\n"
    "_qxr_flash_ports() {\n"
    "    COMPREPLY=($(compgen -W \"$(qxr-flash ports --names 2>/dev/null)\" -- \"$1\"))\n"
    "    # A device path is taken too.\n"
    "    if [[ $1 == /* ]]; then COMPREPLY+=($(compgen -f -- \"$1\")); fi\n"
    "    return 0\n"
    "}\n"
    "\n"
    "_qxr_flash() {\n"
    "    local cur prev command\n"
    "    cur=${COMP_WORDS[COMP_CWORD]}\n"
    "    prev=${COMP_WORDS[COMP_CWORD-1]}\n"
    "    command=${COMP_WORDS[1]}\n"
    "\n";

// Turns a '|'-separated list into the space-separated list that compgen -W expects, e.g. "on|off"
// becomes "on off".
std::string Words(std::string_view text) {
    std::string words(text);
    for (char& c : words)
        if (c == '|') c = ' ';
    return words;
}

// What follows an option is completed by: an empty text offers nothing.
std::string ValueCompletion(const OptionRow& option) {
    switch (option.value) {
        case OptionValue::Port:
            return "_qxr_flash_ports \"$cur\"; return";
        case OptionValue::Choice:
            return "COMPREPLY=($(compgen -W \"" + Words(option.choices) + "\" -- \"$cur\")); return";
        case OptionValue::File:
            return "COMPREPLY=($(compgen -f -- \"$cur\")); return";
        case OptionValue::Folder:
            return "COMPREPLY=($(compgen -d -- \"$cur\")); return";
        case OptionValue::Integer:
            // The test is on the width, not the count: minimum 1 and maximum 10 give 9 < 10, so 1
            // to 10 are offered, while minimum 0 and maximum 10 give 10, so nothing is offered.
            if (option.maximum - option.minimum < kMostNumbersOffered) {
                std::string numbers;
                for (int64_t n = option.minimum; n <= option.maximum; ++n)
                    numbers += (numbers.empty() ? "" : " ") + std::to_string(n);
                return "COMPREPLY=($(compgen -W \"" + numbers + "\" -- \"$cur\")); return";
            }
            // A wider range, like any value kind not handled above, ends completion with no
            // candidates.
            return "return";
        default:
            return "return";
    }
}

// One case per way of completing a value, its options joined, in the order of the table. An option
// of two rows (--address) is completed as its first row says.
std::string ValueCases() {
    std::vector<std::pair<std::string, std::string>> cases;  // completion, names
    std::vector<std::string_view> seen;
    for (const OptionRow& option : AllOptions()) {
        // Options that take no value never get an arm. For a name already seen (the second row of
        // the same option), the first row's completion is kept.
        if (option.value == OptionValue::None || std::find(seen.begin(), seen.end(), option.name) != seen.end())
            continue;
        seen.push_back(option.name);
        const std::string completion = ValueCompletion(option);
        // Arms are matched by their full completion text and kept in table order. Options whose
        // completion is identical are joined with " | " into one bash pattern.
        auto found = std::find_if(cases.begin(), cases.end(), [&](const auto& c) { return c.first == completion; });
        if (found == cases.end())
            cases.emplace_back(completion, std::string(option.name));
        else
            found->second += " | " + std::string(option.name);
    }
    std::string out = "    case $prev in\n";
    for (const auto& [completion, names] : cases) out += "        " + names + ") " + completion + " ;;\n";
    return out + "    esac\n";
}

std::string CommandOptions(const CommandRow& row) {
    // A command with listed words, like encryption's "on off", offers those words ahead of its
    // options.
    std::string options(row.takes == CommandWords::Listed ? row.words : "");
    for (const OptionRow& option : AllOptions())
        if (option.commands.Has(row.command)) options += (options.empty() ? "" : " ") + std::string(option.name);
    return options;
}

}  // namespace

std::string BashCompletionScript() {
    std::string commands;
    // Each name carries a trailing space, so --help follows the last name directly.
    for (const CommandRow& row : AllCommands()) commands += std::string(row.name) + " ";
    std::string script(kHead);
    script += "    if ((COMP_CWORD == 1)); then\n"
              "        COMPREPLY=($(compgen -W \"" + commands + "--help --version\" -- \"$cur\"))\n"
              "        return\n"
              "    fi\n\n";
    // The value arms come before the per-command options. A word right after an option that takes
    // a value therefore gets that value's completion and returns before any option is offered.
    script += ValueCases() + "\n";
    script += "    local options\n    case $command in\n";
    std::string takingImages;
    for (const CommandRow& row : AllCommands()) {
        script += "        " + std::string(row.name) + ") options=\"" + CommandOptions(row) + "\" ;;\n";
        // Commands that take HEX files are joined into one bash pattern for the arm written below.
        if (row.takes == CommandWords::HexFiles)
            takingImages += (takingImages.empty() ? "" : " | ") + std::string(row.name);
    }
    // In that arm, a word starting with '-' gets the command's options, and any other word gets
    // .hex files (any letter case) and folders. -o filenames lets bash treat the candidates as
    // file names.
    script += "    esac\n"
              "    case $command in\n"
              "        " + takingImages + ")\n"
              "            if [[ $cur == -* ]]; then\n"
              "                COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
              "            else\n"
              "                # The image: HEX files and folders.\n"
              "                COMPREPLY=($(compgen -f -X '!*.[hH][eE][xX]' -- \"$cur\") $(compgen -d -- \"$cur\"))\n"
              "            fi ;;\n"
              "        *) COMPREPLY=($(compgen -W \"$options\" -- \"$cur\")) ;;\n"
              "    esac\n"
              "}\n"
              "\n"
              "complete -o filenames -F _qxr_flash qxr-flash\n";
    return script;
}

}  // namespace qxr::cli
