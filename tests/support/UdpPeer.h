#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "NetLab.h"
#include "platform/Socket.h"

namespace orvanel::test {

// A UDP socket in one host of a test network, standing in for the other end of a
// conversation whose every byte and port a test wants to see. Addresses are in network byte
// order, ports in host order.
class UdpPeer {
public:
    struct Datagram {
        std::vector<uint8_t> bytes;
        uint32_t sender;
        uint16_t senderPort;
    };

    // Bound to the address and port (0: any), allowed to broadcast. With a device it is tied
    // to that device, as a host without an address must be to broadcast.
    UdpPeer(const NetNamespace& host, uint32_t address, uint16_t port,
            const std::string& device = "");

    // False when the datagram did not leave whole.
    bool SendTo(const std::vector<uint8_t>& datagram, uint32_t address, uint16_t port);
    // The next datagram, or nothing when none came within the bound.
    std::optional<Datagram> Receive(std::chrono::milliseconds bound = std::chrono::seconds(5));

private:
    platform::Socket socket_;
};

}  // namespace orvanel::test
