#include "platform/HandlerGuard.h"

#include <exception>
#include <string>

namespace qxr {

bool RunHandler(Prompts& prompts, const std::function<void()>& handler) {
    std::string message;
    try {
        handler();
        return true;
    } catch (const std::exception& error) {
        message = error.what();
    } catch (...) {
        // Not one of ours: there is no text to show, but the program still goes on.
    }
    // The box is shown outside the catch block: it serves events, and a handler running inside it
    // may throw again.
    prompts.Ask(message, PromptButtons::Ok, PromptIcon::Error);
    return false;
}

}  // namespace qxr
