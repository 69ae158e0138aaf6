#include "GroupSender.h"

#include <stdexcept>

#include "Ipv4.h"

namespace orvanel::test {

namespace {
const uint32_t kGroup = *platform::ParseIpv4("239.255.60.60");
constexpr uint16_t kPort = 4876;
}  // namespace

GroupSender::GroupSender(const NetNamespace& host, const std::string& address) {
    ScopedNetns inside(host);
    const uint32_t source = *platform::ParseIpv4(address);
    socket_ = platform::Socket::Udp();
    if (!socket_.SetMulticastInterface(source) || !socket_.Bind(source, 0))
        throw std::runtime_error("cannot open a sender on " + address);
}

bool GroupSender::Send(const std::vector<uint8_t>& datagram) {
    return socket_.SendTo(datagram.data(), datagram.size(), kGroup, kPort) ==
           static_cast<long>(datagram.size());
}

}  // namespace orvanel::test
