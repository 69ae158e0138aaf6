#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Socket.h"

namespace orvanel::platform {

// The UDP datagrams for one group and port that arrive at a network device, seen as the
// device hands them to the system: before a firewall rule or the reverse-path check can drop
// them. Linux captures them with a packet socket, which needs CAP_NET_RAW; Windows offers no
// such capture.
class PacketCapture {
public:
    // Starts capturing at once. Addresses in network byte order, the port in host order.
    PacketCapture(const std::string& device, uint32_t group, uint16_t port);
    ~PacketCapture();
    PacketCapture(const PacketCapture&) = delete;
    PacketCapture& operator=(const PacketCapture&) = delete;

    // 0 while it captures; otherwise the system's error code of why it cannot (IsNoRight: for
    // want of the right to capture).
    int error() const { return error_; }
    // The sender of each datagram that arrived since the last call (those this system sent
    // itself left out), without waiting; at most a few thousand a call.
    std::vector<uint32_t> TakeSenders();

private:
    SocketHandle handle_ = kNoSocket;
    int error_ = 0;
};

}  // namespace orvanel::platform
