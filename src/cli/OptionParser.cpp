/*
 * Reads a command's arguments into a ParsedArgs, checking each value against its row in the option
 * table. ParseCommandLine sorts each argument into a word or an option, finds the option's row
 * with FindOption for this command, and checks the value with CheckValue before keeping it. The
 * value is kept in m_given, paired with a pointer to its row. The accessors find the row again
 * through RowOf and compare pointers, so an alias and the long name land on the same row. Options
 * that share a name but have different rows for different commands, such as --kind, resolve to
 * this command's row.
 */
#include "cli/OptionParser.h"

#include <algorithm>
#include <stdexcept>

#include "platform/TextConvert.h"

namespace qxr::cli {
namespace {

bool IsHelp(std::string_view arg) { return arg == "--help" || arg == "-h"; }

// Empty when `value` is one the row takes; else why not.
std::optional<std::string> CheckValue(const OptionRow& option, const std::string& value) {
    const std::string name(option.name);
    switch (option.value) {
        case OptionValue::None:
            return std::nullopt;
        case OptionValue::Integer: {
            const std::optional<int32_t> number = ParseDecimal(value);
            // A number outside the row's range is refused here, so Integer later only re-reads
            // text that already passed: "--address 64" against a maximum of 63 is refused.
            if (!number || *number < option.minimum || *number > option.maximum) return RefusalText(option, value);
            return std::nullopt;
        }
        case OptionValue::Choice: {
            // `start <= size` lets the loop test the alternative after the last bar. For
            // "inner|wifi": start 0 and bar 5 give "inner", start 6 and bar 10 give "wifi", then
            // start 11 ends the loop.
            for (size_t start = 0; start <= option.choices.size();) {
                const size_t bar = std::min(option.choices.find('|', start), option.choices.size());
                if (option.choices.substr(start, bar - start) == value) return std::nullopt;
                start = bar + 1;
            }
            return RefusalText(option, value);
        }
        case OptionValue::Text:
        case OptionValue::Port:
        case OptionValue::File:
        case OptionValue::Folder:
            // An empty value is refused only for a row with a `needs` text; otherwise it goes on
            // to the row's own check, if the row has one.
            if (value.empty() && !option.needs.empty()) return name + " needs " + std::string(option.needs);
            if (option.check && !option.check(value)) return RefusalText(option, value);
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

const OptionRow& ParsedArgs::RowOf(std::string_view name) const {
    const OptionRow* option = FindOption(name, m_command);
    if (!option) throw std::logic_error("option " + std::string(name) + " is in no row of this command");
    return *option;
}

bool ParsedArgs::Has(std::string_view name) const {
    const OptionRow* row = &RowOf(name);
    // Matching is by row pointer, so a row given under its alias counts too.
    return std::any_of(m_given.begin(), m_given.end(), [&](const auto& given) { return given.first == row; });
}

std::optional<std::string> ParsedArgs::Text(std::string_view name) const {
    std::vector<std::string> values = Texts(name);
    if (values.empty()) return std::nullopt;
    // Every given value is collected and the last one is taken; for a non-repeatable row only one
    // value is ever kept anyway.
    return values.back();
}

std::vector<std::string> ParsedArgs::Texts(std::string_view name) const {
    const OptionRow* row = &RowOf(name);
    std::vector<std::string> values;
    for (const auto& [option, value] : m_given)
        if (option == row) values.push_back(value);
    return values;
}

std::optional<int64_t> ParsedArgs::Integer(std::string_view name) const {
    if (RowOf(name).value != OptionValue::Integer)
        throw std::logic_error("option " + std::string(name) + " takes no number");
    const std::optional<std::string> text = Text(name);
    if (!text) return std::nullopt;
    // The text passed the row's range check at parse time, so this only turns it back into a
    // number.
    return ParseDecimal(*text);
}

std::variant<ParsedArgs, UsageError> ParseCommandLine(CommandArgs args, Command command) {
    ParsedArgs parsed(command);
    // The help test runs over the whole line before any other check, so "--kind 9 --help" shows
    // the help instead of refusing --kind.
    if (std::any_of(args.begin(), args.end(), IsHelp)) {
        parsed.m_help = true;
        return parsed;
    }
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        // A lone "-" is a word: the usual name of standard input.
        if (!arg.starts_with("-") || arg.size() == 1) {
            parsed.m_words.emplace_back(arg);
            continue;
        }
        const OptionRow* option = FindOption(arg, command);
        if (!option)
            return UsageError{"unknown option " + std::string(arg) + "; allowed: " + AllowedOptionsText(command),
                              UsageError::Kind::UnknownOption, std::string(arg)};
        if (option->value == OptionValue::None) {
            parsed.m_given.emplace_back(option, std::string());
            continue;
        }
        // An option that needs a value but comes last on the line is refused here.
        if (i + 1 >= args.size()) return UsageError{std::string(arg) + " needs a value"};
        std::string value(args[++i]);
        if (auto refused = CheckValue(*option, value)) return UsageError{*refused};
        // For a non-repeatable option an earlier value is dropped so the latest wins: "--kind 2
        // --kind 3" keeps 3. A repeatable --port keeps every value in order.
        if (!option->repeatable)
            std::erase_if(parsed.m_given, [&](const auto& given) { return given.first == option; });
        parsed.m_given.emplace_back(option, std::move(value));
    }
    return parsed;
}

// Names come in table order, each row that takes the command adding its name once, so --help comes
// last.
std::string AllowedOptionsText(Command command) {
    std::string text;
    for (const OptionRow& option : AllOptions()) {
        if (!option.commands.Has(command)) continue;
        if (!text.empty()) text += ", ";
        text += option.name;
    }
    return text;
}

}  // namespace qxr::cli
