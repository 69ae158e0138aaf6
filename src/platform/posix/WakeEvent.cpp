#include "platform/WakeEvent.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

namespace orvanel::platform {

WakeEvent::WakeEvent() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeEvent::~WakeEvent() {
    if (fd_ >= 0) close(fd_);
}

void WakeEvent::Signal() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(fd_, &one, sizeof one);
}

WaitResult WaitReadable(const Socket& socket, const WakeEvent& wake) {
    pollfd fds[2] = {{wake.descriptor(), POLLIN, 0}, {socket.descriptor(), POLLIN, 0}};
    for (;;) {
        const int ready = poll(fds, 2, -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0 || (fds[0].revents & POLLNVAL) || (fds[1].revents & POLLNVAL))
            return WaitResult::Failed;
        if (fds[0].revents != 0) return WaitResult::Woken;
        return WaitResult::Readable;
    }
}

}  // namespace orvanel::platform
