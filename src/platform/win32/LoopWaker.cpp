// Windows: Ctrl-C arrives on a thread of the console's own, never in a signal handler, so a
// handler posted to the io_context (which is safe from any thread) wakes the loop.
#include "platform/LoopWaker.h"

#include <asio/post.hpp>

namespace qxr {

struct LoopWaker::Channel {
    asio::io_context& io;
    std::function<void()> onWake;
};

LoopWaker::LoopWaker(asio::io_context& io, std::function<void()> onWake)
    : m_channel(std::make_unique<Channel>(Channel{io, std::move(onWake)})) {}

LoopWaker::~LoopWaker() = default;

void LoopWaker::Wake() {
    asio::post(m_channel->io, [channel = m_channel.get()] { channel->onWake(); });
}

}  // namespace qxr
