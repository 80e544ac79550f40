#pragma once
// Every event handler runs through RunHandler: an error ends the handler where it occurs, its
// message is shown in a box, and the program goes on serving events.
#include <functional>

#include "platform/Prompts.h"

namespace qxr {

// Runs `handler`. When it throws, shows the error's message (empty for an exception that is not a
// std::exception) in an OK box and returns false; returns true when the handler completed.
bool RunHandler(Prompts& prompts, const std::function<void()>& handler);

}  // namespace qxr
