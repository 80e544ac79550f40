#pragma once
// Every option of qxr-flash, once: its name, its value, the commands that take it and its help line.
// The parser, each command's --help, the man page's option lists and the bash completion are all
// made from this table, so they cannot tell different stories.
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>

namespace qxr::cli {

// The commands of qxr-flash, as bits, so one row names every command that takes its option.
enum class Command : uint16_t {
    Convert = 1 << 0,
    Check = 1 << 1,
    Flash = 1 << 2,
    Station = 1 << 3,
    Ports = 1 << 4,
    Info = 1 << 5,
    Encryption = 1 << 6,
    Test = 1 << 7,
    Log = 1 << 8,
    Job = 1 << 9,
};

class CommandSet {
  public:
    constexpr CommandSet(Command command) : m_bits(static_cast<uint16_t>(command)) {}
    constexpr CommandSet operator|(CommandSet other) const { return CommandSet(m_bits | other.m_bits); }
    constexpr bool Has(Command command) const { return (m_bits & static_cast<uint16_t>(command)) != 0; }
    static constexpr CommandSet All() { return CommandSet(0xffff); }

  private:
    constexpr explicit CommandSet(int bits) : m_bits(static_cast<uint16_t>(bits)) {}
    uint16_t m_bits;
};
constexpr CommandSet operator|(Command a, Command b) { return CommandSet(a) | CommandSet(b); }

// What follows an option on the command line, and so how it is checked and completed.
enum class OptionValue {
    None,     // a switch
    Integer,  // a decimal number within [minimum, maximum]
    Choice,   // one of the words of `choices`
    Text,     // any text but the empty one; `check`, when set, says which
    Port,     // a COM name or a device path (completed from qxr-flash ports --names)
    File,     // a file's path (completed with file names)
    Folder,   // a folder's path (completed with folder names)
};

struct OptionRow {
    std::string_view name = {};   // "--kind"
    std::string_view alias = {};  // "-h", or empty
    OptionValue value = OptionValue::None;
    std::string_view valueName = {};  // "N", "PORT": what --help and the man page call the value
    CommandSet commands = Command::Flash;
    std::string_view help = {};  // one line of --help, unwrapped; the man page's entry begins with it
    std::string_view manDetail = {};  // what the man page adds to the help line, if anything
    bool repeatable = false;     // each occurrence adds a value (--port); else the last one counts
    // Integer: the range, and what the number counts ("milliseconds": "must be a number of
    // milliseconds, 0 or more"); `refusal` replaces the range in the message where it says more.
    int64_t minimum = 0;
    int64_t maximum = std::numeric_limits<int32_t>::max();
    std::string_view counts = {};
    // Choice: the words allowed, joined by '|' ("passive|online").
    std::string_view choices = {};
    // Text: a check of the value, and what a refused value must be.
    bool (*check)(std::string_view value) = nullptr;
    std::string_view refusal = {};
    // Text, Port, File, Folder: what an empty value lacks ("a file name").
    std::string_view needs = {};
};

std::span<const OptionRow> AllOptions();

// The option `name` (or its alias) as `command` takes it; nullptr when it does not.
const OptionRow* FindOption(std::string_view name, Command command);

// How a refused value is said: "--kind must be 1 to 5, not \"9\"".
std::string RefusalText(const OptionRow& option, std::string_view value);

}  // namespace qxr::cli
