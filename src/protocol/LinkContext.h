#pragma once
// What the link units of one port share: its state, port, loop and command exchange, and where
// their events go. The port's engine owns all of it.

#include "platform/Comm.h"
#include "platform/EventLoop.h"
#include "protocol/CommandExchange.h"
#include "protocol/EngineEvents.h"
#include "protocol/LinkState.h"

namespace qxr {

struct LinkContext {
    LinkState& state;
    Comm& com;
    EventLoop& loop;
    CommandExchange& exchange;
    EngineObserver& observer;
};

}  // namespace qxr
