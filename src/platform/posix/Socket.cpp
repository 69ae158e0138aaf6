#include "platform/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace orvanel::platform {

namespace {

thread_local int lastError = 0;

bool Check(int result) {
    if (result < 0) lastError = errno;
    return result >= 0;
}

template <typename T>
bool SetOption(int fd, int level, int name, const T& value) {
    return Check(setsockopt(fd, level, name, &value, sizeof value));
}

sockaddr_in MakeAddress(uint32_t address, uint16_t port) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = address;
    in.sin_port = htons(port);
    return in;
}

}  // namespace

int LastSocketError() { return lastError; }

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

Socket::Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

Socket& Socket::operator=(Socket&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

Socket::~Socket() { Close(); }

void Socket::Close() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

bool Socket::SetReuseAddress() { return SetOption(fd_, SOL_SOCKET, SO_REUSEADDR, int{1}); }

bool Socket::SetNonBlocking() {
    const int flags = fcntl(fd_, F_GETFL);
    return Check(flags) && Check(fcntl(fd_, F_SETFL, flags | O_NONBLOCK));
}

bool Socket::SetBroadcast() { return SetOption(fd_, SOL_SOCKET, SO_BROADCAST, int{1}); }

bool Socket::SetMulticastTtl(int ttl) { return SetOption(fd_, IPPROTO_IP, IP_MULTICAST_TTL, ttl); }

bool Socket::SetMulticastInterface(uint32_t address) {
    in_addr in{};
    in.s_addr = address;
    return SetOption(fd_, IPPROTO_IP, IP_MULTICAST_IF, in);
}

bool Socket::ReceiveOwnGroupsOnly() { return SetOption(fd_, IPPROTO_IP, IP_MULTICAST_ALL, int{0}); }

bool Socket::BindToDevice(const std::string& device) {
    return Check(setsockopt(fd_, SOL_SOCKET, SO_BINDTODEVICE, device.c_str(),
                            static_cast<socklen_t>(device.size())));
}

bool Socket::Bind(uint32_t address, uint16_t port) {
    const sockaddr_in in = MakeAddress(address, port);
    return Check(bind(fd_, reinterpret_cast<const sockaddr*>(&in), sizeof in));
}

bool Socket::JoinGroup(uint32_t group, uint32_t interfaceAddress) {
    ip_mreq request{};
    request.imr_multiaddr.s_addr = group;
    request.imr_interface.s_addr = interfaceAddress;
    return SetOption(fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, request);
}

bool Socket::SetSendTimeout(std::chrono::milliseconds timeout) {
    timeval limit{};
    limit.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    limit.tv_usec = static_cast<suseconds_t>(timeout.count() % 1000 * 1000);
    return SetOption(fd_, SOL_SOCKET, SO_SNDTIMEO, limit);
}

bool Socket::Connect(uint32_t address, uint16_t port, std::chrono::milliseconds timeout) {
    const int flags = fcntl(fd_, F_GETFL);
    if (!Check(flags) || !Check(fcntl(fd_, F_SETFL, flags | O_NONBLOCK))) return false;
    const sockaddr_in in = MakeAddress(address, port);
    int error = 0;
    if (connect(fd_, reinterpret_cast<const sockaddr*>(&in), sizeof in) != 0) {
        error = errno;
        if (error == EINPROGRESS) {
            pollfd pending = {fd_, POLLOUT, 0};
            int ready;
            while ((ready = poll(&pending, 1, static_cast<int>(timeout.count()))) < 0 &&
                   errno == EINTR) {
            }
            socklen_t length = sizeof error;
            if (ready == 0)
                error = ETIMEDOUT;
            else if (ready < 0 || getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                error = errno;
        }
    }
    fcntl(fd_, F_SETFL, flags);
    if (error != 0) lastError = error;
    return error == 0;
}

bool Socket::ShutdownSend() { return Check(shutdown(fd_, SHUT_WR)); }

long Socket::Send(const uint8_t* bytes, size_t length) {
    const ssize_t sent = send(fd_, bytes, length, MSG_NOSIGNAL);
    Check(static_cast<int>(sent));
    return static_cast<long>(sent);
}

long Socket::Receive(uint8_t* buffer, size_t capacity) {
    const ssize_t received = recv(fd_, buffer, capacity, MSG_DONTWAIT);
    Check(static_cast<int>(received));
    return static_cast<long>(received);
}

long Socket::SendTo(const uint8_t* bytes, size_t length, uint32_t address, uint16_t port) {
    const sockaddr_in in = MakeAddress(address, port);
    const ssize_t sent = sendto(fd_, bytes, length, MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&in), sizeof in);
    Check(static_cast<int>(sent));
    return static_cast<long>(sent);
}

std::optional<Socket::Datagram> Socket::ReceiveFrom(uint8_t* buffer, size_t capacity) {
    sockaddr_in sender{};
    socklen_t senderLength = sizeof sender;
    // MSG_TRUNC makes the call return the datagram's real length, so an oversized one shows.
    const ssize_t length = recvfrom(fd_, buffer, capacity, MSG_TRUNC,
                                    reinterpret_cast<sockaddr*>(&sender), &senderLength);
    if (!Check(static_cast<int>(length))) return std::nullopt;
    return Datagram{static_cast<size_t>(length), sender.sin_addr.s_addr};
}

}  // namespace orvanel::platform
