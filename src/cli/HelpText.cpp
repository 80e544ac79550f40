/*
 * Builds each command's usage line and --help text from the command and option tables. CommandHelp
 * sets a label column as wide as the longest label of the command's options, capped at
 * kLongestLabelBesideHelp. It then wraps each option's help with WrapText and indents it under
 * that column. UsageErrorText pairs a fault with the short usage line instead of the whole help.
 */
#include "cli/HelpText.h"

#include <algorithm>

#include "cli/CommandTable.h"

namespace qxr::cli {
namespace {

// As wide as the hand-written help texts were: a terminal of 100 columns shows them unbroken.
constexpr size_t kHelpWidthColumns = 100;
// Labels up to this long have the help beside them; a longer one has it on the next line.
constexpr size_t kLongestLabelBesideHelp = 18;

}  // namespace

std::string UsageLine(Command command) {
    const CommandRow& row = RowOf(command);
    return "usage: qxr-flash " + std::string(row.name) + " " + std::string(row.synopsis);
}

std::string OptionLabel(const OptionRow& option) {
    std::string label = option.alias.empty() ? "" : std::string(option.alias) + ", ";
    label += option.name;
    if (option.value == OptionValue::Choice)
        label += " " + std::string(option.choices);
    else if (option.value != OptionValue::None)
        label += " " + std::string(option.valueName);
    return label;
}

std::string WrapText(std::string_view text, size_t width, std::string_view indent) {
    std::string out;
    std::string line(indent);
    bool lineEmpty = true;
    size_t at = 0;
    while (at < text.size()) {
        // When no blank is left, find gives npos, which is clamped to the text's end; `at` then
        // passes the end and the loop stops.
        const size_t blank = std::min(text.find(' ', at), text.size());
        const std::string_view word = text.substr(at, blank - at);
        at = blank + 1;
        // Leading, trailing or doubled blanks give empty words, which are skipped.
        if (word.empty()) continue;
        // The width counts the indent too, since each line starts with it. With an indent of 4 and
        // a width of 10, "ab cd ef" gives "    ab cd", then "    ef". A first word longer than the
        // width still stands alone.
        if (!lineEmpty && line.size() + 1 + word.size() > width) {
            out += line + '\n';
            line = indent;
            lineEmpty = true;
        }
        if (!lineEmpty) line += ' ';
        line += word;
        lineEmpty = false;
    }
    if (!lineEmpty) out += line + '\n';
    return out;
}

std::string CommandHelp(Command command) {
    const CommandRow& row = RowOf(command);
    size_t labelWidth = 0;
    for (const OptionRow& option : AllOptions())
        if (option.commands.Has(command))
            labelWidth = std::max(labelWidth, std::min(OptionLabel(option).size(), kLongestLabelBesideHelp));
    // Two blanks, the label column, two blanks: with labels of 18 or more, the help starts at
    // column 22.
    const std::string indent(2 + labelWidth + 2, ' ');

    std::string help = UsageLine(command) + '\n' + std::string(row.description) + '\n';
    for (const OptionRow& option : AllOptions()) {
        if (!option.commands.Has(command)) continue;
        const std::string label = "  " + OptionLabel(option);
        const std::string text = WrapText(option.help, kHelpWidthColumns, indent);
        // The label carries its two leading blanks. Only a label wider than the column overflows
        // it and gets its help on the next line.
        if (label.size() + 2 > indent.size())
            help += label + '\n' + text;
        else
            help += label + text.substr(label.size());
    }
    return help + '\n' + std::string(row.epilogue);
}

std::string UsageErrorText(Command command, std::string_view message) {
    return "qxr-flash " + std::string(RowOf(command).name) + ": " + std::string(message) + '\n' +
           UsageLine(command) + " (--help lists the options)\n";
}

}  // namespace qxr::cli
