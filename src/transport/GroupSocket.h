#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/Socket.h"

namespace orvanel {

// A UDP socket that hears the group on one local interface, as the client's receive sockets
// do: its port shared with other programs, bound for the group on that interface alone, and
// joined there. joinError is the system's error code when joining failed, 0 when joined.
struct GroupSocket {
    platform::Socket socket;
    int joinError;
};

// Nothing when the socket could not be made or bound, the reason in LastSocketError().
// Addresses in network byte order, the port in host order.
std::optional<GroupSocket> OpenGroupSocket(uint32_t group, uint16_t port, uint32_t interfaceAddress,
                                           const std::string& device);

}  // namespace orvanel
