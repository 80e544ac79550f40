#pragma once
// The commands of qxr-flash: their names, their usage lines and the words of their --help around
// the option list, which comes from the option table.
#include <optional>
#include <span>
#include <string_view>

#include "cli/OptionTable.h"

namespace qxr::cli {

// What a command takes besides its options, for the completion.
enum class CommandWords {
    None,
    HexFiles,  // image files (and folders to find them in)
    Listed,    // the words of `words`, e.g. "on off"
};

struct CommandRow {
    Command command;
    std::string_view name = {};      // "flash"
    std::string_view synopsis = {};  // after "usage: qxr-flash NAME ", e.g. "--kind N [--port PORT]... [OPTIONS] IN.hex"
    std::string_view summary = {};   // one line for the list of commands
    std::string_view description = {};  // --help's words between the usage line and the options, wrapped
    std::string_view epilogue = {};     // --help's words after the options: streams, exit status, examples
    CommandWords takes = CommandWords::None;
    std::string_view words = {};  // CommandWords::Listed: the words, separated by blanks
};

std::span<const CommandRow> AllCommands();
const CommandRow& RowOf(Command command);
const CommandRow* FindCommand(std::string_view name);

}  // namespace qxr::cli
