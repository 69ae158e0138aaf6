/*
 * Waits on a copy of the watched set, so that onReadable may watch or unwatch sockets during the
 * hand-over.
 */
#include "cli/PolledSockets.h"

#include <vector>

namespace orvanel::cli {

void PolledSockets::Wait(std::chrono::milliseconds timeout,
                         const std::function<void(int)>& onReadable) {
    const std::vector<int> watched(watched_.begin(), watched_.end());
    for (int socket : sockets_.WaitReadable(watched, timeout))
        if (watched_.contains(socket)) onReadable(socket);
}

}  // namespace orvanel::cli
