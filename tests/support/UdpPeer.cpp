/*
 * Opens a UDP socket inside a host's namespace and then sends and receives single datagrams on it
 * from whichever namespace the caller is in. The constructor throws if any step of the setup
 * fails, so a constructed peer is ready for use.
 */
#include "UdpPeer.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <stdexcept>

namespace orvanel::test {

UdpPeer::UdpPeer(const NetNamespace& host, uint32_t address, uint16_t port,
                 const std::string& device) {
    ScopedNetns inside(host);
    socket_ = platform::Socket::Udp();
    const bool tied = device.empty() || socket_.BindToDevice(device);
    if (!tied || !socket_.SetBroadcast() || !socket_.Bind(address, port))
        throw std::runtime_error("cannot open a UDP peer on port " + std::to_string(port));
}

bool UdpPeer::SendTo(const std::vector<uint8_t>& datagram, uint32_t address, uint16_t port) {
    return socket_.SendTo(datagram.data(), datagram.size(), address, port) ==
           static_cast<long>(datagram.size());
}

std::optional<UdpPeer::Datagram> UdpPeer::Receive(std::chrono::milliseconds bound) {
    pollfd entry = {socket_.descriptor(), POLLIN, 0};
    if (poll(&entry, 1, static_cast<int>(bound.count())) != 1) return std::nullopt;
    // Larger than the biggest UDP payload, so no datagram is cut short.
    std::vector<uint8_t> buffer(65536);
    sockaddr_in sender{};
    socklen_t senderLength = sizeof sender;
    // MSG_DONTWAIT keeps the bound: Linux can report a socket readable and then drop the datagram
    // for a bad checksum, and a plain recvfrom would block.
    const ssize_t length =
        recvfrom(socket_.descriptor(), buffer.data(), buffer.size(), MSG_DONTWAIT,
                 reinterpret_cast<sockaddr*>(&sender), &senderLength);
    if (length < 0) return std::nullopt;
    buffer.resize(static_cast<size_t>(length));
    // The address stays in network order, as SendTo takes it, and the port is turned to host
    // order, so both can be used directly for a reply.
    return Datagram{buffer, sender.sin_addr.s_addr, ntohs(sender.sin_port)};
}

}  // namespace orvanel::test
