// POSIX: a byte into a pipe that the loop watches. A signal handler may call write() and nothing
// that takes a lock, so neither post() nor stop() of the io_context will do.
#include "platform/LoopWaker.h"

#include <fcntl.h>
#include <unistd.h>

#include <asio/posix/stream_descriptor.hpp>
#include <cerrno>
#include <stdexcept>

namespace qxr {

struct LoopWaker::Channel {
    Channel(asio::io_context& io, std::function<void()> wake) : watcher(io), onWake(std::move(wake)) {
        int fds[2] = {-1, -1};
        if (::pipe(fds) != 0) throw std::runtime_error("no pipe for the event loop");
        for (int fd : fds) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
        watcher.assign(fds[0]);
        writeEnd = fds[1];
        Watch();
    }
    ~Channel() {
        asio::error_code ignored;
        watcher.close(ignored);
        ::close(writeEnd);
    }

    void Watch() {
        watcher.async_wait(asio::posix::stream_descriptor::wait_read, [this](const asio::error_code& error) {
            if (error) return;  // closed with the loop
            char drained[64];
            while (::read(watcher.native_handle(), drained, sizeof drained) > 0) {
            }
            onWake();
            Watch();
        });
    }

    asio::posix::stream_descriptor watcher;
    int writeEnd = -1;
    std::function<void()> onWake;
};

LoopWaker::LoopWaker(asio::io_context& io, std::function<void()> onWake)
    : m_channel(std::make_unique<Channel>(io, std::move(onWake))) {}

LoopWaker::~LoopWaker() = default;

void LoopWaker::Wake() {
    const int saved = errno;  // a signal handler must leave errno as it found it
    const char byte = 1;
    // A full pipe already holds a wake-up; losing this byte loses nothing.
    [[maybe_unused]] const ssize_t written = ::write(m_channel->writeEnd, &byte, 1);
    errno = saved;
}

}  // namespace qxr
