#pragma once

#include <cstdint>
#include <vector>

#include "transport/codec/CanPacket.h"

namespace orvanel {

// Which received packets a client hands to its listener: those of its own bus family
// ((busId & busIdMask) equal) that another client sent.
struct PacketFilter {
    uint64_t busId;
    uint64_t busIdMask;
    uint64_t ownClientId;

    bool Keeps(const CanPacket& packet) const {
        return (packet.busId() & busIdMask) == (busId & busIdMask) &&
               packet.clientId() != ownClientId;
    }
    void DropUnwanted(std::vector<CanPacket>& packets) const {
        std::erase_if(packets, [this](const CanPacket& packet) { return !Keeps(packet); });
    }
};

}  // namespace orvanel
