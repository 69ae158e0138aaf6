#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "transport/codec/CanPacket.h"

namespace orvanel {

// Collects the bytes of a TCP stream of CAN frames, which may be cut anywhere, and hands out
// whole frames only: a frame split across two reads is decoded once both halves are here,
// so the stream never slips out of frame alignment.
class FrameReassembler {
public:
    void Append(const uint8_t* bytes, size_t count);

    // Decodes every whole frame waiting, preceded by a 16-byte header when hasHeader is set
    // (nothing is taken until the header and at least one frame are here). Without a
    // header the defaults stand in for its identifiers. A frame that fails the frame check
    // costs the whole frames waiting after it, as in a datagram; a partial frame stays.
    std::vector<CanPacket> TakeFrames(bool hasHeader, uint64_t defaultBusId,
                                      uint64_t defaultClientId);

    size_t pending() const { return bytes_.size(); }

private:
    std::vector<uint8_t> bytes_;
};

}  // namespace orvanel
