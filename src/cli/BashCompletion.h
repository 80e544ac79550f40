#pragma once
// The bash completion of qxr-flash (packaging/completion/qxr-flash), made from the command and
// option tables by `make docs`; a test fails when the script in the tree is not what they make.
#include <string>

namespace qxr::cli {

std::string BashCompletionScript();

}  // namespace qxr::cli
