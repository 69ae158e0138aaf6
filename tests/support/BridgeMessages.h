#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "transport/codec/DatagramCodec.h"

namespace orvanel::test {

// A bridge's message as it sends it on the group: one frame, data bytes in wire order.
inline std::vector<uint8_t> BridgeMessage(uint32_t identifier, uint64_t dataWord, uint64_t busId,
                                          uint8_t flags = kFlagBridgeMessage) {
    auto bytes = EncodeFrames(std::vector{CanFrame(identifier, false, 8, dataWord)}, busId, 0x0A0B,
                              true, FrameKind::Bus);
    bytes[kHeaderSize + 4] = flags;
    return bytes;
}

// A heartbeat: bit rate, then the MAC as shown, last octet first.
inline std::vector<uint8_t> Heartbeat(std::array<uint8_t, 6> mac, uint16_t bitRate, uint64_t busId,
                                      uint32_t identifier = 0, uint8_t flags = kFlagBridgeMessage) {
    uint64_t data =
        uint64_t{static_cast<uint8_t>(bitRate >> 8)} | uint64_t{static_cast<uint8_t>(bitRate)} << 8;
    for (int i = 0; i < 6; ++i) data |= uint64_t{mac[5 - i]} << (8 * (2 + i));
    return BridgeMessage(identifier, data, busId, flags);
}

}  // namespace orvanel::test
