/*
 * Builds configuration requests and takes replies apart. Stores and queries alike go through
 * Request, which packs the command byte and the value into one frame. The Read functions do not
 * look at the command byte, so IsConfigReply has to pass a packet first.
 */
#include "bridges/ConfigCommand.h"

#include <cstdio>

#include "platform/Ipv4.h"

namespace orvanel {

namespace {

constexpr uint8_t kStoreBit = 0x80;
constexpr uint8_t kKindMask = 0xC0;
constexpr uint8_t kReplyKind = 0x40;
constexpr uint8_t kCodeMask = 0x3F;

// The request for code with the low `length` bytes (0..7) of value, most significant first.
ConfigRequest Request(uint8_t code, uint64_t value, unsigned length, bool isQuery) {
    uint64_t dataWord = isQuery ? code : code | kStoreBit;
    // StoreBitRate(500) has value 0x01F4 and length 2: 0x01 goes to bits 8..15 and 0xF4 to bits
    // 16..23, above the command byte 0x85, which makes 0xF40185.
    for (unsigned i = 1; i <= length; ++i)
        dataWord |= uint64_t{static_cast<uint8_t>(value >> (8 * (length - i)))} << (8 * i);
    return {CanFrame(kConfigIdentifier, false, false, length + 1, dataWord), isQuery};
}

}  // namespace

ConfigRequest QueryStaticIp() {
    return Request(StaticIp, 0, 5, true);
}

ConfigRequest QueryFirmwareVersion() {
    return Request(FirmwareVersion, 0, 7, true);
}

ConfigRequest StoreBitRate(uint16_t kbps) {
    return Request(BitRate, kbps, 2, false);
}

ConfigRequest StoreStaticIp(uint32_t address) {
    const auto o = platform::Ipv4Octets(address);
    return Request(StaticIp,
                   uint64_t{o[0]} << 24 | uint64_t{o[1]} << 16 | uint64_t{o[2]} << 8 | o[3], 4,
                   false);
}

ConfigRequest StoreBusId(uint64_t busId) {
    return Request(BusId, busId, 7, false);
}

ConfigRequest RestartIntoBootLoader() {
    return Request(Reset, 0, 0, false);
}

bool IsConfigReply(const CanPacket& packet, uint8_t code) {
    if (!packet.bridgeMessage() || packet.identifier() != kConfigIdentifier) return false;
    const uint8_t command = packet.data()[0];
    // A static IP reply starts with 0x57: kind 0x40 and code 0x17.
    return (command & kKindMask) == kReplyKind && (command & kCodeMask) == code;
}

FirmwareVersionReply ReadFirmwareVersion(const std::array<uint8_t, 8>& d) {
    // Bytes 0, 103 give version 103, and bytes 0, 3, 47 give build 3 * 256 + 47 = 815.
    return {static_cast<uint16_t>(d[3] << 8 | d[4]),
            uint32_t{d[5]} << 16 | uint32_t{d[6]} << 8 | d[7]};
}

std::string VersionText(uint16_t version) {
    char text[16];
    std::snprintf(text, sizeof text, "%d.%.2d", version / 100, version % 100);
    return text;
}

std::string FirmwareVersionText(const FirmwareVersionReply& reply) {
    return VersionText(reply.version) + " (" + std::to_string(reply.build) + ")";
}

StaticIpReply ReadStaticIp(const std::array<uint8_t, 8>& d) {
    return {platform::Ipv4FromOctets(d[1], d[2], d[3], d[4]), d[5] & 0x0F};
}

}  // namespace orvanel
