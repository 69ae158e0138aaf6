/*
 * Gives waiting threads something to be woken by: a UDP socket that sends to itself, polled beside
 * the sockets that carry data. Signal puts one byte in its queue, and nothing here takes it out
 * again. One WaitReadable waits without limit for a socket or the wake event, the other waits for
 * several sockets up to a timeout.
 */
#include "platform/WakeEvent.h"

#include "platform/SystemSockets.h"

#include <thread>

namespace orvanel::platform {

namespace {

SOCKET Native(SocketHandle handle) { return static_cast<SOCKET>(handle); }

// A UDP socket on the loopback interface, connected to its own address: what it sends
// itself stays waiting to be read, so the event stays signalled.
SocketHandle NewSelfConnectedSocket() {
    StartSockets();
    const SOCKET socket = WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0,
                                     WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET) return kNoSocket;
    // Port 0 lets the system choose a free port. getsockname then writes the chosen port into this
    // address, and connect needs it there, so the order of the calls below matters.
    sockaddr_in own = MakeAddress(htonl(INADDR_LOOPBACK), 0);
    int length = sizeof own;
    // Non-blocking, so that Signal cannot hang on a full buffer.
    u_long nonBlocking = 1;
    if (bind(socket, reinterpret_cast<const sockaddr*>(&own), sizeof own) != 0 ||
        getsockname(socket, reinterpret_cast<sockaddr*>(&own), &length) != 0 ||
        connect(socket, reinterpret_cast<const sockaddr*>(&own), sizeof own) != 0 ||
        ioctlsocket(socket, FIONBIO, &nonBlocking) != 0) {
        closesocket(socket);
        return kNoSocket;
    }
    return static_cast<SocketHandle>(socket);
}

}  // namespace

WakeEvent::WakeEvent() : handle_(NewSelfConnectedSocket()) {}

WakeEvent::~WakeEvent() {
    if (valid()) closesocket(Native(handle_));
}

void WakeEvent::Signal() {
    const char one = 1;
    send(Native(handle_), &one, 1, 0);
}

WaitResult WaitReadable(const Socket& socket, const WakeEvent& wake) {
    WSAPOLLFD entries[2] = {{Native(wake.descriptor()), POLLRDNORM, 0},
                            {Native(socket.descriptor()), POLLRDNORM, 0}};
    const int ready = WSAPoll(entries, 2, -1);
    // POLLNVAL marks a handle that is not an open socket.
    if (ready < 0 || (entries[0].revents & POLLNVAL) || (entries[1].revents & POLLNVAL))
        return WaitResult::Failed;
    // Checked first, so a wake-up wins when both are ready. Any other event on the socket, an
    // error or hang-up included, counts as readable.
    if (entries[0].revents != 0) return WaitResult::Woken;
    return WaitResult::Readable;
}

std::vector<size_t> WaitReadable(std::span<const Socket* const> sockets,
                                 std::chrono::milliseconds timeout) {
    std::vector<size_t> readable;
    // WSAPoll refuses an empty set at once, where poll() waits out the time.
    if (sockets.empty()) {
        std::this_thread::sleep_for(timeout);
        return readable;
    }
    std::vector<WSAPOLLFD> polled;
    for (const Socket* socket : sockets)
        polled.push_back({Native(socket->descriptor()), POLLRDNORM, 0});
    const int ready =
        WSAPoll(polled.data(), static_cast<ULONG>(polled.size()), static_cast<INT>(timeout.count()));
    // A timeout and a failed poll both give an empty list.
    if (ready <= 0) return readable;
    // The results are positions in the caller's span, which polled follows in order.
    for (size_t i = 0; i < polled.size(); ++i)
        if (polled[i].revents != 0) readable.push_back(i);
    return readable;
}

}  // namespace orvanel::platform
