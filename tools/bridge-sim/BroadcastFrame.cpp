/*
 * Builds the Ethernet, IPv4 and UDP headers and the payload in one buffer of the final size. The
 * buffer starts as zeros, and fields that should be zero, such as the source address and the UDP
 * checksum, are simply not written. The IPv4 checksum goes in after the rest of its header,
 * because it covers those bytes.
 */
#include "BroadcastFrame.h"

#include <algorithm>
#include <cstddef>

namespace orvanel::bridgesim {

namespace {

constexpr size_t kEthernetHeaderSize = 14;
constexpr size_t kIpHeaderSize = 20;
constexpr size_t kUdpHeaderSize = 8;
constexpr uint8_t kTtl = 64;
constexpr uint8_t kUdpProtocol = 17;

void Put16(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
    bytes[offset] = static_cast<uint8_t>(value >> 8);
    bytes[offset + 1] = static_cast<uint8_t>(value);
}

// The ones' complement of the ones' complement sum of the header's 16-bit words.
uint16_t IpChecksum(const std::vector<uint8_t>& bytes, size_t offset) {
    // Ten 16-bit words cannot overflow 32 bits, so the carries can wait until the end. A sum of
    // 0x2FFFD folds to 0xFFFD + 2 = 0xFFFF, whose complement is 0.
    uint32_t sum = 0;
    for (size_t i = 0; i < kIpHeaderSize; i += 2)
        sum += static_cast<uint32_t>(bytes[offset + i] << 8 | bytes[offset + i + 1]);
    while (sum > 0xFFFF) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

}  // namespace

std::vector<uint8_t> EncodeBroadcastFrame(uint64_t mac, uint16_t sourcePort,
                                          uint16_t destinationPort,
                                          const std::vector<uint8_t>& payload) {
    // The UDP length counts its own header: a payload of 300 bytes gives 308 here, 328 as the IPv4
    // total length and a frame of 342 bytes.
    const size_t udpLength = kUdpHeaderSize + payload.size();
    std::vector<uint8_t> frame(kEthernetHeaderSize + kIpHeaderSize + udpLength, 0);
    for (size_t i = 0; i < 6; ++i) {
        frame[i] = 0xFF;
        // The shifts run from 40 down to 0, so the most significant octet comes first.
        frame[6 + i] = static_cast<uint8_t>(mac >> (8 * (5 - i)));
    }
    Put16(frame, 12, 0x0800);

    constexpr size_t ip = kEthernetHeaderSize;
    frame[ip] = 0x45;  // version 4, five 32-bit words of header
    Put16(frame, ip + 2, static_cast<uint32_t>(kIpHeaderSize + udpLength));
    frame[ip + 8] = kTtl;
    frame[ip + 9] = kUdpProtocol;
    for (size_t i = 16; i < 20; ++i) frame[ip + i] = 0xFF;  // the source stays 0.0.0.0
    // The checksum field itself must still be zero while the sum is taken.
    Put16(frame, ip + 10, IpChecksum(frame, ip));

    constexpr size_t udp = ip + kIpHeaderSize;
    Put16(frame, udp, sourcePort);
    Put16(frame, udp + 2, destinationPort);
    Put16(frame, udp + 4, static_cast<uint32_t>(udpLength));
    std::copy(payload.begin(), payload.end(), frame.begin() + udp + kUdpHeaderSize);
    return frame;
}

}  // namespace orvanel::bridgesim
