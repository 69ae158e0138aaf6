/*
 * Implements IPv4 UDP and TCP sockets over the POSIX calls. Failing calls leave their errno in a
 * per-thread variable, mostly by way of Check, and LastSocketError hands it out. Success does not
 * clear that variable, so it means something only right after a reported failure, on the same
 * thread.
 */
#include "platform/Socket.h"

#include "platform/SystemSockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace orvanel::platform {

namespace {

thread_local int lastError = 0;

// Copies errno at once, because a later library call may overwrite it.
bool Check(int result) {
    if (result < 0) lastError = errno;
    return result >= 0;
}

}  // namespace

int LastSocketError() { return lastError; }

bool IsNothingWaiting(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

bool IsAddressInUse(int error) { return error == EADDRINUSE; }

bool IsNoRight(int error) { return error == EACCES || error == EPERM; }

int AddressNotAvailableError() { return EADDRNOTAVAIL; }

std::string SocketErrorText(int error) { return std::strerror(error); }

Socket Socket::Udp() {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    Check(fd);
    return Socket(fd);
}

Socket Socket::Tcp() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    Check(fd);
    return Socket(fd);
}

bool Socket::SetOption(int level, int name, const void* value, size_t length) {
    return Check(setsockopt(handle_, level, name, value, static_cast<socklen_t>(length)));
}

void Socket::Close() {
    // The handle becomes -1 as it is closed, so a second call does nothing and cannot close a
    // descriptor number that has since been reused.
    if (handle_ >= 0) ::close(std::exchange(handle_, -1));
}

bool Socket::SetExclusivePort() { return valid(); }

bool Socket::SetNonBlocking() {
    // The present flags are read first, so that O_NONBLOCK is added to them and does not replace
    // them.
    const int flags = fcntl(handle_, F_GETFL);
    return Check(flags) && Check(fcntl(handle_, F_SETFL, flags | O_NONBLOCK));
}

// By default Linux also delivers groups that other sockets of the host have joined; 0 limits this
// socket to its own.
bool Socket::ReceiveOwnGroupsOnly() { return SetOption(IPPROTO_IP, IP_MULTICAST_ALL, int{0}); }

bool Socket::BindToDevice(const std::string& device) {
    return Check(setsockopt(handle_, SOL_SOCKET, SO_BINDTODEVICE, device.c_str(),
                            static_cast<socklen_t>(device.size())));
}

bool Socket::Bind(uint32_t address, uint16_t port) {
    const sockaddr_in in = MakeAddress(address, port);
    return Check(bind(handle_, reinterpret_cast<const sockaddr*>(&in), sizeof in));
}

// Binding to the group's address keeps out datagrams sent to other addresses on the port. A
// refused device binding does not stop the bind.
bool Socket::BindForGroup(uint32_t group, uint16_t port, uint32_t, const std::string& device) {
    BindToDevice(device);
    return Bind(group, port);
}

// Address 0 accepts every destination, so the device alone confines the socket, and its refusal
// fails the call.
bool Socket::BindForBroadcasts(uint16_t port, uint32_t, const std::string& device) {
    return BindToDevice(device) && Bind(0, port);
}

bool Socket::SetSendTimeout(std::chrono::milliseconds timeout) {
    timeval limit{};
    // 1500 ms becomes 1 s and 500000 us. A timeout of 0 means no limit to the kernel.
    limit.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    limit.tv_usec = static_cast<suseconds_t>(timeout.count() % 1000 * 1000);
    return SetOption(SOL_SOCKET, SO_SNDTIMEO, limit);
}

bool Socket::Connect(uint32_t address, uint16_t port, std::chrono::milliseconds timeout) {
    const int flags = fcntl(handle_, F_GETFL);
    // A blocking connect() could wait far longer than the timeout, so the attempt runs
    // non-blocking and poll() bounds the wait.
    if (!Check(flags) || !Check(fcntl(handle_, F_SETFL, flags | O_NONBLOCK))) return false;
    const sockaddr_in in = MakeAddress(address, port);
    int error = 0;
    if (connect(handle_, reinterpret_cast<const sockaddr*>(&in), sizeof in) != 0) {
        error = errno;
        if (error == EINPROGRESS) {
            pollfd pending = {handle_, POLLOUT, 0};
            int ready;
            while ((ready = poll(&pending, 1, static_cast<int>(timeout.count()))) < 0 &&
                   errno == EINTR) {
            }
            // Readiness only tells that the attempt has ended. SO_ERROR holds its outcome and
            // replaces EINPROGRESS in error, with 0 for a connection made.
            socklen_t length = sizeof error;
            if (ready == 0)
                error = ETIMEDOUT;
            else if (ready < 0 || getsockopt(handle_, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                error = errno;
        }
    }
    // The caller's blocking mode comes back on success and failure alike. The outcome is already
    // in error, so this call cannot disturb it.
    fcntl(handle_, F_SETFL, flags);
    if (error != 0) lastError = error;
    return error == 0;
}

bool Socket::ShutdownSend() { return Check(shutdown(handle_, SHUT_WR)); }

long Socket::Send(const uint8_t* bytes, size_t length) {
    // Without MSG_NOSIGNAL, sending on a connection the peer has closed would raise SIGPIPE, which
    // ends the process by default.
    const ssize_t sent = send(handle_, bytes, length, MSG_NOSIGNAL);
    Check(static_cast<int>(sent));
    return static_cast<long>(sent);
}

long Socket::Receive(uint8_t* buffer, size_t capacity) {
    // MSG_DONTWAIT applies to this call alone, so even a blocking socket returns -1 with EAGAIN
    // when nothing is there. On TCP, 0 means the peer has finished sending.
    const ssize_t received = recv(handle_, buffer, capacity, MSG_DONTWAIT);
    Check(static_cast<int>(received));
    return static_cast<long>(received);
}

long Socket::SendTo(const uint8_t* bytes, size_t length, uint32_t address, uint16_t port) {
    const sockaddr_in in = MakeAddress(address, port);
    const ssize_t sent = sendto(handle_, bytes, length, MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&in), sizeof in);
    Check(static_cast<int>(sent));
    return static_cast<long>(sent);
}

std::optional<Socket::Datagram> Socket::ReceiveFrom(uint8_t* buffer, size_t capacity) {
    sockaddr_in sender{};
    socklen_t senderLength = sizeof sender;
    // MSG_TRUNC makes the call return the datagram's real length, so an oversized one shows.
    const ssize_t length = recvfrom(handle_, buffer, capacity, MSG_TRUNC,
                                    reinterpret_cast<sockaddr*>(&sender), &senderLength);
    if (!Check(static_cast<int>(length))) return std::nullopt;
    // The length can exceed the capacity: a 2000-byte datagram in a 1500-byte buffer gives 2000,
    // with only 1500 bytes stored.
    return Datagram{static_cast<size_t>(length), sender.sin_addr.s_addr};
}

}  // namespace orvanel::platform
