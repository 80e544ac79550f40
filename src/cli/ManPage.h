#pragma once
// qxr-flash(1) from its template (packaging/man/qxr-flash.1.in): the prose stays in the template,
// the usage lines and option lists come from the command and option tables. `make docs` writes
// the page; a test fails when the page in the tree is not what the tables make.
#include <string>
#include <string_view>

namespace qxr::cli {

// Each line of the template that is a placeholder alone is replaced, everything else is kept:
//   @SYNOPSIS@                     every command's usage line
//   @COMMAND name@                 the .TP heading of a command: its name and usage line
//   @OPTIONS name@                 the command's options, --help aside, as an indented list
//   @OPTIONS name except other@    the same, without those `other` takes too
// An unknown placeholder or command throws std::runtime_error naming it.
std::string ManPageFromTemplate(std::string_view manTemplate);

// `text` as roff prints it: dashes as minus signs, backslashes kept, no line read as a request.
std::string RoffEscape(std::string_view text);

}  // namespace qxr::cli
