#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "transport/codec/FrameReassembler.h"
#include "transport/PacketFilter.h"

namespace orvanel {

// Turns what one TCP connection brings into the packets to deliver. The connection's first
// message starts with a datagram header and later ones carry bare frames, which are taken
// as coming from the client's own bus and from the sender of the first packet kept. Until a
// packet has been kept, each read is taken to start with a header again.
class TcpStreamDecoder {
public:
    explicit TcpStreamDecoder(PacketFilter filter) : filter_(filter) {}

    std::vector<CanPacket> Read(const uint8_t* bytes, size_t count);

private:
    PacketFilter filter_;
    FrameReassembler stream_;
    bool tcpHeaderExpected_ = true;
    uint64_t tcpDefaultClientId_ = 0;
};

}  // namespace orvanel
