#pragma once
// What the link units of one port share: its state, port, loop and command exchange, where
// their events go, and where the module address of the moment comes from. The port's engine
// owns all of it.
#include <cstdint>
#include <functional>

#include "platform/Comm.h"
#include "platform/EventLoop.h"
#include "protocol/CommandExchange.h"
#include "protocol/EngineEvents.h"
#include "protocol/WindowState.h"

namespace qxr {

struct LinkContext {
    WindowState& state;
    Comm& com;
    EventLoop& loop;
    CommandExchange& exchange;
    EngineObserver& observer;
    // The address a module answer must carry; may throw AppError for an address text that is
    // not a number, which ends the receive event.
    std::function<int32_t()> moduleAddress;
};

}  // namespace qxr
