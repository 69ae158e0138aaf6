/*
 * Turns a heartbeat packet into a bridge entry, and the entry into the text and order of the
 * bridge list. IsHeartbeat has to accept a packet first, since EntryFromHeartbeat reads the data
 * bytes without checking what they are. The MAC is held with its first shown octet in the lowest
 * byte, which both the text and the sort key rely on.
 */
#include "bridges/BridgeEntry.h"

#include <cstdio>

namespace orvanel {

namespace {

// Byte i of the heartbeat's data, i from 0 to 7 in wire order.
uint8_t DataByte(const CanPacket& packet, unsigned i) {
    return static_cast<uint8_t>(packet.dataWord() >> (8 * i));
}

// 00-11-22-33-44-55 gives 0x334455, so the fourth octet shown weighs most.
uint32_t SortKey(uint64_t mac) {
    return static_cast<uint32_t>(((mac >> 24) & 0xFF) << 16 | ((mac >> 32) & 0xFF) << 8 |
                                 ((mac >> 40) & 0xFF));
}

}  // namespace

bool IsHeartbeat(const CanPacket& packet, uint64_t busIdMask) {
    if (!packet.bridgeMessage() || packet.identifier() != 0) return false;
    // The mask is applied to both sides of the comparison, so a bit it clears cannot reject a
    // packet; a mask of 0 admits any bus identifier.
    const uint64_t family = packet.busId() & kFamilyMask & busIdMask;
    return family == (busIdMask & kProtocol1Family) || family == (busIdMask & kProtocol2Family);
}

BridgeEntry EntryFromHeartbeat(const CanPacket& packet) {
    uint64_t mac = 0;
    for (unsigned i = 2; i < 8; ++i) mac = (mac << 8) | DataByte(packet, i);
    // Bytes 0x01 and 0xF4 give 500.
    const auto bitRate = static_cast<uint16_t>(DataByte(packet, 0) << 8 | DataByte(packet, 1));
    return {mac,    packet.port(), packet.senderAddress(), bitRate, packet.interfaceAddress(),
            packet.busId(), 0};
}

std::string MacText(uint64_t mac) {
    // Seventeen characters and the terminating null.
    char text[18];
    std::snprintf(text, sizeof text, "%.2X-%.2X-%.2X-%.2X-%.2X-%.2X",
                  static_cast<unsigned>(mac & 0xFF), static_cast<unsigned>((mac >> 8) & 0xFF),
                  static_cast<unsigned>((mac >> 16) & 0xFF), static_cast<unsigned>((mac >> 24) & 0xFF),
                  static_cast<unsigned>((mac >> 32) & 0xFF), static_cast<unsigned>((mac >> 40) & 0xFF));
    return text;
}

std::string BridgeListText(const BridgeEntry& entry, bool active) {
    return "MAC: " + MacText(entry.mac) + (active ? ", ACTIVE" : "");
}

bool IsActiveBridge(const BridgeEntry& entry, int32_t activePort, uint64_t activeBusId) {
    return entry.port == activePort && entry.busId == activeBusId;
}

bool CompareBridges(const BridgeEntry& a, const BridgeEntry& b) {
    return SortKey(a.mac) < SortKey(b.mac);
}

}  // namespace orvanel
