#pragma once

#include <chrono>
#include <functional>
#include <set>

#include "loader/SocketWatch.h"

namespace orvanel::cli {

// The boot loader server's sockets, watched with poll() by the command's own loop: the
// terminal program's stand-in for the window's event loop.
class PolledSockets : public SocketWatch {
public:
    void Watch(int socket) override { watched_.insert(socket); }
    void Unwatch(int socket) override { watched_.erase(socket); }

    // Waits at most the timeout for datagrams on the watched sockets, then hands each socket
    // that has one to onReadable, unless an earlier hand-over stopped watching it.
    void Wait(std::chrono::milliseconds timeout, const std::function<void(int)>& onReadable);

private:
    std::set<int> watched_;
};

}  // namespace orvanel::cli
