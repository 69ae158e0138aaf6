/*
 * Recognises the read request and the ACKs of a TFTP firmware transfer and builds its data
 * packets. No state is kept here: the caller supplies the block number and the packet buffer.
 * Block numbers travel high byte first.
 */
#include "loader/TftpPacket.h"

#include <algorithm>

namespace orvanel {

namespace {

constexpr uint8_t kOpcodeData = 3;
constexpr uint8_t kOpcodeAck = 4;
// Opcode, file name and mode; the literal's own terminating zero ends the mode.
constexpr char kFirmwareReadRequest[] = "\0\1firmware.bin\0octet";
// 2 + 12 + 1 + 5 + 1 = 21 bytes, the literal's terminating zero included.
constexpr size_t kReadRequestSize = sizeof kFirmwareReadRequest;

}  // namespace

// The match is exact, so another file name, "OCTET" or appended options are refused.
bool IsFirmwareReadRequest(std::span<const uint8_t> datagram) {
    return datagram.size() == kReadRequestSize &&
           std::equal(
               datagram.begin(), datagram.end(), kFirmwareReadRequest,
               [](uint8_t byte, char expected) { return byte == static_cast<uint8_t>(expected); });
}

bool IsAckOf(std::span<const uint8_t> datagram, int32_t blockNumber) {
    return datagram.size() == 4 && datagram[0] == 0 && datagram[1] == kOpcodeAck &&
           (datagram[2] << 8 | datagram[3]) == blockNumber;
}

// The result is a view into packet, valid until the buffer is reused. An empty block yields the
// header alone.
std::span<const uint8_t> BuildDataPacket(std::array<uint8_t, kMaxDataPacketSize>& packet,
                                         int32_t blockNumber, std::span<const uint8_t> block) {
    packet[0] = 0;
    packet[1] = kOpcodeData;
    packet[2] = static_cast<uint8_t>((blockNumber >> 8) & 0xFF);
    packet[3] = static_cast<uint8_t>(blockNumber & 0xFF);
    std::copy(block.begin(), block.end(), packet.begin() + kDataHeaderSize);
    return std::span(packet).first(kDataHeaderSize + block.size());
}

}  // namespace orvanel
