#pragma once
// Time and event serving for the waits. The waits poll state fields that receive events set, so
// they need a tick and a way to let those events run without burning the CPU.
#include <cstdint>
#include <functional>

namespace qxr {

class EventLoop {
public:
    virtual ~EventLoop() = default;
    // Millisecond tick; unsigned 32 bits, wrapping, so callers subtract.
    virtual uint32_t TickMs() = 0;
    // Serves the pending events. When none is pending, sleeps until one arrives or maxWaitMs pass,
    // serves what arrived and returns. maxWaitMs 0 serves what is pending and never sleeps.
    virtual void ServeEvents(uint32_t maxWaitMs) = 0;
    // Ends a sleep in ServeEvents now, from any thread and from a signal handler, so a cancel is
    // seen at once rather than at the wait's deadline. A loop that never sleeps has nothing to do.
    virtual void Wake() {}
    // Runs `work` later, as an event of its own on the loop's thread: after the handler running
    // now has returned, never inside it.
    virtual void Post(std::function<void()> work) = 0;
};

}  // namespace qxr
