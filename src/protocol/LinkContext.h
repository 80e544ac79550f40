#pragma once
// Everything the link protocol and the update procedures work with. The window owns all of it;
// a headless front end can assemble the same set, one per port.
#include "platform/Comm.h"
#include "platform/EventLoop.h"
#include "platform/Prompts.h"
#include "protocol/CommandExchange.h"
#include "protocol/ControlPanel.h"
#include "protocol/WindowState.h"

namespace qxr {

struct LinkContext {
    WindowState& state;
    Comm& com;
    EventLoop& loop;
    Prompts& prompts;
    ControlPanel& panel;
    CommandExchange& exchange;
};

}  // namespace qxr
