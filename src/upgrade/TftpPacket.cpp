/*
 * Recognises the read request and the ACK, and builds the DATA packet that answers them.
 */
#include "upgrade/TftpPacket.h"

#include <algorithm>
#include <string>

namespace orvanel {

namespace {

constexpr uint8_t kOpcodeData = 3;
constexpr uint8_t kOpcodeAck = 4;
// Opcode, file name and mode, each name with its terminating zero byte.
const std::string kFirmwareReadRequest =
    std::string("\0\1", 2) + kBootFileName + std::string("\0octet", 7);

}  // namespace

bool IsFirmwareReadRequest(std::span<const uint8_t> datagram) {
    // The sizes are compared first, so std::equal cannot run past the expected text; the cast
    // keeps a signed char from comparing as negative.
    return datagram.size() == kFirmwareReadRequest.size() &&
           std::equal(
               datagram.begin(), datagram.end(), kFirmwareReadRequest.begin(),
               [](uint8_t byte, char expected) { return byte == static_cast<uint8_t>(expected); });
}

bool IsAckOf(std::span<const uint8_t> datagram, int32_t blockNumber) {
    // The length test must come first, as it guards the indexing. Bytes 01 2C give 1 * 256 + 44,
    // block 300.
    return datagram.size() == 4 && datagram[0] == 0 && datagram[1] == kOpcodeAck &&
           (datagram[2] << 8 | datagram[3]) == blockNumber;
}

std::span<const uint8_t> BuildDataPacket(std::array<uint8_t, kMaxDataPacketSize>& packet,
                                         int32_t blockNumber, std::span<const uint8_t> block) {
    packet[0] = 0;
    packet[1] = kOpcodeData;
    packet[2] = static_cast<uint8_t>((blockNumber >> 8) & 0xFF);
    packet[3] = static_cast<uint8_t>(blockNumber & 0xFF);
    std::copy(block.begin(), block.end(), packet.begin() + kDataHeaderSize);
    // A shorter block leaves older bytes behind it in the array, so only the filled part is
    // returned; an empty block gives the 4 header bytes alone.
    return std::span(packet).first(kDataHeaderSize + block.size());
}

}  // namespace orvanel
