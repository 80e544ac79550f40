#pragma once
// The --help of each command and its usage line, made from the command and option tables.
#include <string>
#include <string_view>

#include "cli/OptionTable.h"

namespace qxr::cli {

// "usage: qxr-flash flash --kind N [--port PORT]... [OPTIONS] IN.hex"
std::string UsageLine(Command command);

// The whole --help: the usage line, what the command does, its options (one a line, the help
// wrapped beside them) and what follows them (streams, exit status, examples).
std::string CommandHelp(Command command);

// How a wrong command line is answered on standard error: the fault, then the usage line rather
// than the whole help.
std::string UsageErrorText(Command command, std::string_view message);

// The label an option stands under in --help: "--kind N", "--mode passive|online", "-h, --help".
std::string OptionLabel(const OptionRow& option);

// `text` broken at blanks into lines of at most `width` characters (a longer word stands alone).
std::string WrapText(std::string_view text, size_t width, std::string_view indent);

}  // namespace qxr::cli
