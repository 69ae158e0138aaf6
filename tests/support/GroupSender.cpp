/*
 * Opens UDP sockets inside a test host's namespace, one kind for sending to the bridges' group and
 * one for hearing it. Each constructor enters the namespace only while it sets the socket up, and
 * throws when that fails. Afterwards Send and Receive work from any namespace, because a socket
 * stays in the one it was created in.
 */
#include "GroupSender.h"

#include <poll.h>

#include <stdexcept>

#include "platform/Ipv4.h"

namespace orvanel::test {

namespace {
const uint32_t kGroup = *platform::ParseIpv4("239.255.60.60");
constexpr uint16_t kPort = 4876;
}  // namespace

GroupSender::GroupSender(const NetNamespace& host, const std::string& address) {
    ScopedNetns inside(host);
    const uint32_t source = *platform::ParseIpv4(address);
    socket_ = platform::Socket::Udp();
    // Port 0 lets the system pick a free source port.
    if (!socket_.SetMulticastInterface(source) || !socket_.Bind(source, 0))
        throw std::runtime_error("cannot open a sender on " + address);
}

bool GroupSender::Send(const std::vector<uint8_t>& datagram) {
    return socket_.SendTo(datagram.data(), datagram.size(), kGroup, kPort) ==
           static_cast<long>(datagram.size());
}

}  // namespace orvanel::test

namespace orvanel::test {

GroupListener::GroupListener(const NetNamespace& host, const std::string& address) {
    ScopedNetns inside(host);
    socket_ = platform::Socket::Udp();
    socket_.SetReuseAddress();
    socket_.ReceiveOwnGroupsOnly();
    socket_.SetNonBlocking();
    if (!socket_.Bind(kGroup, kPort) || !socket_.JoinGroup(kGroup, *platform::ParseIpv4(address)))
        throw std::runtime_error("cannot hear the group on " + address);
}

std::optional<std::vector<uint8_t>> GroupListener::Receive(std::chrono::milliseconds bound) {
    pollfd entry = {socket_.descriptor(), POLLIN, 0};
    // A timeout gives 0 and an error -1, so both end as no datagram.
    if (poll(&entry, 1, static_cast<int>(bound.count())) != 1) return std::nullopt;
    // Larger than any UDP payload over IPv4 (65507 bytes), so no datagram is cut short.
    std::vector<uint8_t> buffer(65536);
    const auto datagram = socket_.ReceiveFrom(buffer.data(), buffer.size());
    if (!datagram) return std::nullopt;
    buffer.resize(datagram->length);
    return buffer;
}

}  // namespace orvanel::test
