#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "bridges/BridgeProtocol.h"

namespace orvanel {

// The TFTP read of "firmware.bin" (RFC 1350 packets, numbers big-endian):
//
//   read request, exactly 21 bytes:  00 01, "firmware.bin" 00, "octet" 00
//                                    (no options; mode and name compare exactly)
//   DATA, 4 + n bytes, n <= 512:     00 03, block number (2 bytes), n image bytes
//   ACK, exactly 4 bytes:            00 04, block number (2 bytes)
//
// The boot loader sends from any port to port 69; DATA leaves port 69 for its port 13633.

constexpr size_t kDataHeaderSize = 4;
constexpr size_t kMaxDataPacketSize = kDataHeaderSize + 512;

// The boot loader's request for the firmware, in octet mode.
bool IsFirmwareReadRequest(std::span<const uint8_t> datagram);

// The acknowledgement of this block.
bool IsAckOf(std::span<const uint8_t> datagram, int32_t blockNumber);

// Writes the DATA packet of the block into packet and returns the part that holds it.
std::span<const uint8_t> BuildDataPacket(std::array<uint8_t, kMaxDataPacketSize>& packet,
                                         int32_t blockNumber, std::span<const uint8_t> block);

}  // namespace orvanel
