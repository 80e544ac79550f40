#pragma once
// Reads a command's arguments against the option table: which options were given with which
// values, and the words that stand without an option. Every value is checked as its row says
// before a command sees it, so a command only asks for what it needs.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "cli/CliCommand.h"
#include "cli/OptionTable.h"

namespace qxr::cli {

// One line naming the wrong argument and what is allowed, e.g. "--kind must be 1 to 5".
struct UsageError {
    // An option the command does not take; a few commands say that in words of their own.
    enum class Kind { UnknownOption, Other };
    std::string message;
    Kind kind = Kind::Other;
    std::string argument = {};  // the option not taken, for Kind::UnknownOption
};

class ParsedArgs {
  public:
    explicit ParsedArgs(Command command) : m_command(command) {}

    bool Help() const { return m_help; }
    // Whether option `name` (a row of this command) was given.
    bool Has(std::string_view name) const;
    // The last value given to `name`, or every value in order for a repeatable option.
    std::optional<std::string> Text(std::string_view name) const;
    std::vector<std::string> Texts(std::string_view name) const;
    // The value of an Integer row, already checked against its range.
    std::optional<int64_t> Integer(std::string_view name) const;
    // What stands without an option, in order.
    const std::vector<std::string>& Words() const { return m_words; }

  private:
    friend std::variant<ParsedArgs, UsageError> ParseCommandLine(CommandArgs args, Command command);
    // A name the command has no row for is a slip in the program, not the user's: said loudly.
    const OptionRow& RowOf(std::string_view name) const;

    Command m_command;
    bool m_help = false;
    std::vector<std::pair<const OptionRow*, std::string>> m_given;
    std::vector<std::string> m_words;
};

// -h or --help anywhere wins, so a half-written command line can still ask for the help. Otherwise
// the first wrong argument ends the reading: an option the command does not take, one without its
// value, or a value its row refuses. A value is the next argument whatever it looks like, so
// "--address -1" is refused as an address, not taken for an option.
std::variant<ParsedArgs, UsageError> ParseCommandLine(CommandArgs args, Command command);

// "--kind, --port, ..., --help": the options `command` takes, in the order its --help lists them.
std::string AllowedOptionsText(Command command);

}  // namespace qxr::cli
