#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "Descriptor.h"

namespace orvanel::bridgesim {

// The sockets of one simulated bridge, all on the bridge's own address. Addresses are IPv4 in
// network byte order. The Open functions throw std::runtime_error naming the failed step.

// Sends heartbeats and bus frames to the group from the address, with multicast TTL 1.
Descriptor OpenGroupSocket(uint32_t address);
// False when the datagram could not go.
bool SendToGroup(const Descriptor& socket, const std::vector<uint8_t>& datagram);

// Listens for the PC's TCP connections on the bridge port.
Descriptor OpenListener(uint32_t address);

struct Accepted {
    Descriptor socket;
    uint32_t peer;
};
// Nothing when the pending connection went away before it could be taken.
std::optional<Accepted> AcceptConnection(const Descriptor& listener);

// False when the connection failed; the peer may have closed it.
bool SendAll(const Descriptor& connection, const std::vector<uint8_t>& bytes);

}  // namespace orvanel::bridgesim
