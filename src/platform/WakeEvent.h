#pragma once

#include "platform/Socket.h"

namespace orvanel::platform {

// A descriptor that a closing owner signals to wake a thread blocked on a socket; closing
// the socket itself does not reliably wake a blocked reader on Linux.
class WakeEvent {
public:
    WakeEvent();
    ~WakeEvent();
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    bool valid() const { return fd_ >= 0; }
    int descriptor() const { return fd_; }
    void Signal();

private:
    int fd_;
};

enum class WaitResult { Readable, Woken, Failed };

// Blocks, without a time-out, until the socket has data (or an error or hang-up to read)
// or the wake event is signalled. A signalled event wins.
WaitResult WaitReadable(const Socket& socket, const WakeEvent& wake);

}  // namespace orvanel::platform
