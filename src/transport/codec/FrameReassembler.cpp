/*
 * Keeps the unread stream bytes in one vector and passes the whole-frame part at its front to
 * DecodeDatagram.
 */
#include "transport/codec/FrameReassembler.h"

#include "transport/codec/DatagramCodec.h"

namespace orvanel {

void FrameReassembler::Append(const uint8_t* bytes, size_t count) {
    bytes_.insert(bytes_.end(), bytes, bytes + count);
}

std::vector<CanPacket> FrameReassembler::TakeFrames(bool hasHeader, uint64_t defaultBusId,
                                                    uint64_t defaultClientId) {
    const size_t start = hasHeader ? kHeaderSize : 0;
    if (bytes_.size() < start + kFrameSize) return {};
    // Without a header, 30 waiting bytes give end = 28, and 2 stay for the next read.
    const size_t end = start + (bytes_.size() - start) / kFrameSize * kFrameSize;
    auto packets = DecodeDatagram(bytes_.data(), end, hasHeader, defaultBusId, defaultClientId);
    // Erases up to end whatever the number of packets, so a rejected frame is not met again.
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(end));
    return packets;
}

}  // namespace orvanel
