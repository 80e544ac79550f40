#pragma once
// Ends an event loop's sleep from any thread, and on POSIX from a signal handler: Ctrl-C must reach a
// wait at once, not at its deadline. One file per system behind this header.
#include <functional>
#include <memory>

#include <asio/io_context.hpp>

namespace qxr {

class LoopWaker {
  public:
    // `onWake` runs on the loop's thread, as a handler of `io`, once for one or more wakes.
    LoopWaker(asio::io_context& io, std::function<void()> onWake);
    ~LoopWaker();
    LoopWaker(const LoopWaker&) = delete;
    LoopWaker& operator=(const LoopWaker&) = delete;

    // Safe from any thread; on POSIX also from a signal handler (it only writes to a pipe).
    void Wake();

  private:
    struct Channel;
    std::unique_ptr<Channel> m_channel;
};

}  // namespace qxr
