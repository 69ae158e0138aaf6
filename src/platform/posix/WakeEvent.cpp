/*
 * Waits for sockets with poll(), either one socket beside an eventfd that another thread can
 * signal, or several with a time limit. Nothing here reads the eventfd back, so after one Signal
 * later waits on it return Woken too.
 */
#include "platform/WakeEvent.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

namespace orvanel::platform {

WakeEvent::WakeEvent() : handle_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeEvent::~WakeEvent() {
    if (handle_ >= 0) close(handle_);
}

void WakeEvent::Signal() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(handle_, &one, sizeof one);
}

WaitResult WaitReadable(const Socket& socket, const WakeEvent& wake) {
    pollfd fds[2] = {{wake.descriptor(), POLLIN, 0}, {socket.descriptor(), POLLIN, 0}};
    for (;;) {
        const int ready = poll(fds, 2, -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0 || (fds[0].revents & POLLNVAL) || (fds[1].revents & POLLNVAL))
            return WaitResult::Failed;
        // The wake event is looked at first, so it wins when both are ready. Error and hang-up
        // bits count as readiness too.
        if (fds[0].revents != 0) return WaitResult::Woken;
        return WaitResult::Readable;
    }
}

std::vector<size_t> WaitReadable(std::span<const Socket* const> sockets,
                                 std::chrono::milliseconds timeout) {
    std::vector<pollfd> polled;
    for (const Socket* socket : sockets) polled.push_back({socket->descriptor(), POLLIN, 0});
    std::vector<size_t> readable;
    // A timeout, an interruption and an error all give the same empty list.
    if (poll(polled.data(), polled.size(), static_cast<int>(timeout.count())) <= 0) return readable;
    for (size_t i = 0; i < polled.size(); ++i)
        if (polled[i].revents != 0) readable.push_back(i);
    return readable;
}

}  // namespace orvanel::platform
