/*
 * Opens a bridge's UDP and TCP sockets on its own address and moves bytes through them.
 * BoundSocket does the steps both kinds share, and each Open function adds its own options.
 * Failures while opening throw through Check, whereas sending and accepting report theirs in the
 * return value, so that one lost peer need not end the simulator.
 */
#include "BridgeSockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "bridges/BridgeProtocol.h"
#include "platform/Ipv4.h"

namespace orvanel::bridgesim {

namespace {

constexpr int kMulticastTtl = 1;
constexpr int kListenBacklog = 8;

sockaddr_in SocketAddress(uint32_t address, uint16_t port) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = address;
    in.sin_port = htons(port);
    return in;
}

// Must follow the system call directly, since it reads errno; another call in between could
// replace the reason.
void Check(int result, const std::string& step, uint32_t address) {
    if (result < 0)
        throw std::runtime_error(step + " on " + platform::FormatIpv4(address) + ": " +
                                 std::strerror(errno));
}

Descriptor BoundSocket(int type, uint32_t address, uint16_t port) {
    // Owned from the start, so a later step that throws still closes the socket. A failed call
    // leaves -1 here, which Descriptor never closes.
    Descriptor socket(::socket(AF_INET, type | SOCK_CLOEXEC, 0));
    Check(socket.get(), "socket", address);
    const int on = 1;
    // Has to come before bind. It lets a restarted simulator bind the listening port again while
    // connections of the previous run are still in TIME_WAIT.
    Check(setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on), "SO_REUSEADDR",
          address);
    const sockaddr_in in = SocketAddress(address, port);
    Check(bind(socket.get(), reinterpret_cast<const sockaddr*>(&in), sizeof in), "bind", address);
    return socket;
}

}  // namespace

Descriptor OpenGroupSocket(uint32_t address) {
    // Port 0 lets the kernel pick a free source port.
    Descriptor socket = BoundSocket(SOCK_DGRAM, address, 0);
    Check(setsockopt(socket.get(), IPPROTO_IP, IP_MULTICAST_TTL, &kMulticastTtl,
                     sizeof kMulticastTtl),
          "IP_MULTICAST_TTL", address);
    in_addr interface {};
    // Multicast leaves by the interface that holds this address, rather than by one the kernel
    // chooses.
    interface.s_addr = address;
    Check(setsockopt(socket.get(), IPPROTO_IP, IP_MULTICAST_IF, &interface, sizeof interface),
          "IP_MULTICAST_IF", address);
    return socket;
}

bool SendToGroup(const Descriptor& socket, const std::vector<uint8_t>& datagram) {
    // Built on the first call and kept for the later ones. The dereference relies on kGroupAddress
    // being a valid IPv4 address.
    static const sockaddr_in group =
        SocketAddress(*platform::ParseIpv4(kGroupAddress), kBridgePort);
    const ssize_t sent = sendto(socket.get(), datagram.data(), datagram.size(), 0,
                                reinterpret_cast<const sockaddr*>(&group), sizeof group);
    return sent == static_cast<ssize_t>(datagram.size());
}

Descriptor OpenListener(uint32_t address) {
    // Non-blocking, so that a connection gone between poll and accept cannot stall the loop.
    Descriptor socket = BoundSocket(SOCK_STREAM | SOCK_NONBLOCK, address, kBridgePort);
    Check(listen(socket.get(), kListenBacklog), "listen", address);
    return socket;
}

std::optional<Accepted> AcceptConnection(const Descriptor& listener) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    // On Linux the new socket does not inherit the listener's non-blocking mode. It blocks, so
    // SendAll waits for room when the send buffer is full instead of failing.
    const int fd =
        accept4(listener.get(), reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (fd < 0) return std::nullopt;
    return Accepted{Descriptor(fd), peer.sin_addr.s_addr};
}

bool SendAll(const Descriptor& connection, const std::vector<uint8_t>& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE
        // and by default end the process. A call may take only part of the bytes: if 60 of 100 go,
        // the next one starts at byte 60 with 40 left.
        const ssize_t count =
            send(connection.get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (count < 0) return false;
        sent += static_cast<size_t>(count);
    }
    return true;
}

}  // namespace orvanel::bridgesim
