#include "cli/PolledSockets.h"

#include <poll.h>

#include <vector>

namespace orvanel::cli {

void PolledSockets::Wait(std::chrono::milliseconds timeout,
                         const std::function<void(int)>& onReadable) {
    std::vector<pollfd> polled;
    for (int socket : watched_) polled.push_back({socket, POLLIN, 0});
    if (poll(polled.data(), polled.size(), static_cast<int>(timeout.count())) <= 0) return;
    for (const pollfd& entry : polled)
        if (entry.revents != 0 && watched_.contains(entry.fd)) onReadable(entry.fd);
}

}  // namespace orvanel::cli
