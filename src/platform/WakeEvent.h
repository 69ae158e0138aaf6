#pragma once

#include <chrono>
#include <span>
#include <vector>

#include "platform/Socket.h"

namespace orvanel::platform {

// What a closing owner signals to wake a thread blocked on a socket; closing the socket
// itself does not reliably wake a blocked reader on Linux. An eventfd on Linux; on Windows,
// whose socket waits take only sockets, a loopback UDP socket that sends itself a datagram.
class WakeEvent {
public:
    WakeEvent();
    ~WakeEvent();
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    bool valid() const { return handle_ != kNoSocket; }
    SocketHandle descriptor() const { return handle_; }
    void Signal();

private:
    SocketHandle handle_;
};

enum class WaitResult { Readable, Woken, Failed };

// Blocks, without a time-out, until the socket has data (or an error or hang-up to read)
// or the wake event is signalled. A signalled event wins.
WaitResult WaitReadable(const Socket& socket, const WakeEvent& wake);

// Blocks at most the timeout until one of the sockets has data (or an error or hang-up to
// read); returns the indexes of those that have, in their order, none after the timeout.
std::vector<size_t> WaitReadable(std::span<const Socket* const> sockets,
                                 std::chrono::milliseconds timeout);

}  // namespace orvanel::platform
