/*
 * Implements IPv4 UDP and TCP sockets over Winsock, whose calls report errors through
 * WSAGetLastError instead of errno. Failures are copied to a per-thread variable that
 * LastSocketError returns; success leaves the old value there, so it is to be read right after a
 * failure on the same thread. NewSocket starts Winsock before it makes a socket. Where Winsock has
 * no match for a Linux feature, the method imitates it, reports it as unsupported or binds to the
 * interface's address.
 */
#include "platform/Socket.h"

#include "platform/SystemSockets.h"

#include <mswsock.h>

#include <utility>

namespace orvanel::platform {

namespace {

thread_local int lastError = 0;

// The error is copied at once, because the next Winsock call may replace it.
bool Check(bool succeeded) {
    if (!succeeded) lastError = WSAGetLastError();
    return succeeded;
}

SOCKET Native(SocketHandle handle) { return static_cast<SOCKET>(handle); }

bool SetBlocking(SocketHandle handle, bool blocking) {
    u_long nonBlocking = blocking ? 0 : 1;
    return Check(ioctlsocket(Native(handle), FIONBIO, &nonBlocking) == 0);
}

// Not inherited by child processes, as SOCK_CLOEXEC does on Linux.
SocketHandle NewSocket(int type, int protocol) {
    // Winsock refuses to make sockets until it has been started, so this comes first.
    StartSockets();
    // socket() makes overlapped sockets by itself, but WSASocketW does so only when asked.
    const SOCKET socket = WSASocketW(AF_INET, type, protocol, nullptr, 0,
                                     WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (!Check(socket != INVALID_SOCKET)) return kNoSocket;
    return static_cast<SocketHandle>(socket);
}

}  // namespace

int LastSocketError() { return lastError; }

bool IsNothingWaiting(int error) { return error == WSAEWOULDBLOCK; }

bool IsAddressInUse(int error) { return error == WSAEADDRINUSE; }

bool IsNoRight(int error) { return error == WSAEACCES; }

int AddressNotAvailableError() { return WSAEADDRNOTAVAIL; }

std::string SocketErrorText(int error) {
    wchar_t text[512] = {};
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       static_cast<DWORD>(error), 0, text, sizeof text / sizeof text[0], nullptr);
    // A failed lookup leaves the zeroed buffer empty. "Access is denied." with its line end
    // becomes "Access is denied", ready to stand inside a longer message.
    std::string utf8 = Utf8(text);
    // The system's texts end their sentence with a full stop and CR LF.
    while (!utf8.empty() && (utf8.back() == '\n' || utf8.back() == '\r' || utf8.back() == '.'))
        utf8.pop_back();
    if (length == 0 || utf8.empty()) return "Winsock error " + std::to_string(error);
    return utf8;
}

// A datagram that meets no listener brings an ICMP message back, which Windows would report
// as WSAECONNRESET to the next receive of the socket: a UDP server would stop serving.
Socket Socket::Udp() {
    Socket socket(NewSocket(SOCK_DGRAM, IPPROTO_UDP));
    if (socket.valid()) {
        BOOL report = FALSE;
        // WSAIoctl requires a place for this count when no OVERLAPPED is given, though the value
        // is not used.
        DWORD returned = 0;
        WSAIoctl(Native(socket.handle_), SIO_UDP_CONNRESET, &report, sizeof report, nullptr, 0,
                 &returned, nullptr, nullptr);
    }
    return socket;
}

Socket Socket::Tcp() { return Socket(NewSocket(SOCK_STREAM, IPPROTO_TCP)); }

bool Socket::SetOption(int level, int name, const void* value, size_t length) {
    return Check(setsockopt(Native(handle_), level, name, static_cast<const char*>(value),
                            static_cast<int>(length)) == 0);
}

void Socket::Close() {
    // The handle is cleared as it is closed, so closing again does nothing.
    if (valid()) closesocket(Native(std::exchange(handle_, kNoSocket)));
}

bool Socket::SetExclusivePort() {
    // Keeps other sockets from binding the same port, even with SO_REUSEADDR. It has to be set
    // before the bind.
    return SetOption(SOL_SOCKET, SO_EXCLUSIVEADDRUSE, BOOL{TRUE});
}

bool Socket::SetNonBlocking() { return SetBlocking(handle_, false); }

// A Windows socket hears only the groups joined on it.
bool Socket::ReceiveOwnGroupsOnly() { return valid(); }

bool Socket::BindToDevice(const std::string&) {
    lastError = WSAEOPNOTSUPP;
    return false;
}

bool Socket::Bind(uint32_t address, uint16_t port) {
    const sockaddr_in in = MakeAddress(address, port);
    return Check(bind(Native(handle_), reinterpret_cast<const sockaddr*>(&in), sizeof in) == 0);
}

// Windows does not bind to a multicast address, so the socket takes the interface's address.
// Unlike a bind to the group, this does not keep out other datagrams sent to the port.
bool Socket::BindForGroup(uint32_t, uint16_t port, uint32_t interfaceAddress,
                          const std::string&) {
    return Bind(interfaceAddress, port);
}

bool Socket::BindForBroadcasts(uint16_t port, uint32_t interfaceAddress, const std::string&) {
    return Bind(interfaceAddress, port);
}

bool Socket::SetSendTimeout(std::chrono::milliseconds timeout) {
    // Winsock takes this option as a DWORD of milliseconds, not as a timeval; 0 means no limit.
    return SetOption(SOL_SOCKET, SO_SNDTIMEO, DWORD(timeout.count()));
}

// Winsock cannot tell a socket's blocking mode; the sockets that connect are blocking ones,
// and are left so. A failed connection shows in select()'s exception set (WSAPoll misses it
// on older Windows).
bool Socket::Connect(uint32_t address, uint16_t port, std::chrono::milliseconds timeout) {
    // In blocking mode connect() would keep to the system's own time limit and not to this one.
    if (!SetBlocking(handle_, false)) return false;
    const sockaddr_in in = MakeAddress(address, port);
    int error = 0;
    if (connect(Native(handle_), reinterpret_cast<const sockaddr*>(&in), sizeof in) != 0) {
        error = WSAGetLastError();
        // WSAEWOULDBLOCK means the attempt is under way, where POSIX says EINPROGRESS. Other
        // errors are final and skip the wait.
        if (error == WSAEWOULDBLOCK) {
            fd_set writable;
            fd_set failed;
            FD_ZERO(&writable);
            FD_ZERO(&failed);
            FD_SET(Native(handle_), &writable);
            FD_SET(Native(handle_), &failed);
            timeval limit{};
            // 1500 ms becomes 1 s and 500000 us.
            limit.tv_sec = static_cast<long>(timeout.count() / 1000);
            limit.tv_usec = static_cast<long>(timeout.count() % 1000 * 1000);
            // Winsock ignores the first argument. Success marks the socket writable and failure
            // marks it in the exception set, so either ends the wait early.
            const int ready = select(0, nullptr, &writable, &failed, &limit);
            int length = sizeof error;
            // A ready socket has only finished its attempt. SO_ERROR replaces WSAEWOULDBLOCK with
            // the outcome, which is 0 for a connection made.
            if (ready == 0)
                error = WSAETIMEDOUT;
            else if (ready < 0 || getsockopt(Native(handle_), SOL_SOCKET, SO_ERROR,
                                             reinterpret_cast<char*>(&error), &length) != 0)
                error = WSAGetLastError();
        }
    }
    // Done before lastError is set, so that an error of this call cannot hide why the connection
    // failed.
    SetBlocking(handle_, true);
    if (error != 0) lastError = error;
    return error == 0;
}

bool Socket::ShutdownSend() { return Check(shutdown(Native(handle_), SD_SEND) == 0); }

long Socket::Send(const uint8_t* bytes, size_t length) {
    const int sent =
        send(Native(handle_), reinterpret_cast<const char*>(bytes), static_cast<int>(length), 0);
    Check(sent != SOCKET_ERROR);
    // SOCKET_ERROR is -1, so a failure looks the same to callers as it does on POSIX.
    return sent;
}

// Winsock's recv() has no flag for a single call that does not wait: a look first.
long Socket::Receive(uint8_t* buffer, size_t capacity) {
    WSAPOLLFD entry{Native(handle_), POLLRDNORM, 0};
    // A timeout of 0 makes this a look without waiting. A closed connection counts as ready too,
    // and recv() then returns 0 for an orderly close.
    const int ready = WSAPoll(&entry, 1, 0);
    if (ready == 0) {
        lastError = WSAEWOULDBLOCK;
        return -1;
    }
    if (!Check(ready > 0)) return -1;
    // On a blocking socket this returns at once only if no other thread has taken the data since
    // the look, so a socket needs a single reader.
    const int received =
        recv(Native(handle_), reinterpret_cast<char*>(buffer), static_cast<int>(capacity), 0);
    Check(received != SOCKET_ERROR);
    return received;
}

long Socket::SendTo(const uint8_t* bytes, size_t length, uint32_t address, uint16_t port) {
    const sockaddr_in in = MakeAddress(address, port);
    const int sent = sendto(Native(handle_), reinterpret_cast<const char*>(bytes),
                            static_cast<int>(length), 0, reinterpret_cast<const sockaddr*>(&in),
                            sizeof in);
    Check(sent != SOCKET_ERROR);
    return sent;
}

std::optional<Socket::Datagram> Socket::ReceiveFrom(uint8_t* buffer, size_t capacity) {
    sockaddr_in sender{};
    int senderLength = sizeof sender;
    const int length =
        recvfrom(Native(handle_), reinterpret_cast<char*>(buffer), static_cast<int>(capacity), 0,
                 reinterpret_cast<sockaddr*>(&sender), &senderLength);
    if (length == SOCKET_ERROR) {
        // Winsock fills the buffer and reports an error where Linux reports the real length. The
        // length given is then one more than fits, 1501 for a 1500-byte buffer, so the same
        // comparison with the capacity finds an oversized datagram on both systems.
        lastError = WSAGetLastError();
        // The datagram did not fit, and its rest is gone.
        if (lastError == WSAEMSGSIZE) return Datagram{capacity + 1, sender.sin_addr.s_addr};
        return std::nullopt;
    }
    return Datagram{static_cast<size_t>(length), sender.sin_addr.s_addr};
}

}  // namespace orvanel::platform
