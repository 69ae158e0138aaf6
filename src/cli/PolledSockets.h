#pragma once

#include <chrono>
#include <functional>
#include <set>

#include "upgrade/SocketWatch.h"
#include "upgrade/UdpServerSockets.h"

namespace orvanel::cli {

// The boot loader server's sockets, waited on by the command's own loop: the terminal
// program's stand-in for the window's event loop.
class PolledSockets : public SocketWatch {
public:
    explicit PolledSockets(UdpServerSockets& sockets) : sockets_(sockets) {}

    void Watch(int socket) override { watched_.insert(socket); }
    void Unwatch(int socket) override { watched_.erase(socket); }

    // Waits at most the timeout for datagrams on the watched sockets, then hands each socket
    // that has one to onReadable, unless an earlier hand-over stopped watching it.
    void Wait(std::chrono::milliseconds timeout, const std::function<void(int)>& onReadable);

private:
    UdpServerSockets& sockets_;
    std::set<int> watched_;
};

}  // namespace orvanel::cli
