#pragma once
// An error raised inside an event handler: it ends the handler and its message is shown to the
// user in a message box; the program goes on.
#include <stdexcept>
#include <string>

namespace qxr {

class AppError : public std::runtime_error {
public:
    explicit AppError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace qxr
