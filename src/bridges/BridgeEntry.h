#pragma once

#include <cstdint>
#include <string>

#include "bridges/BridgeProtocol.h"
#include "transport/codec/CanPacket.h"

namespace orvanel {

// One bridge as its first heard heartbeat described it.
struct BridgeEntry {
    uint64_t mac;        // heartbeat data bytes 2..7, byte 2 most significant
    int32_t port;        // the receiving client's own port
    uint32_t address;    // the heartbeat's sender, network byte order
    uint16_t bitRate;    // kbit/s, heartbeat data bytes 0..1 big-endian
    uint32_t localAddr;  // the interface it was heard on, network byte order
    uint64_t busId;
    int32_t age;         // ageing ticks since its last heartbeat
};

// A bridge message with identifier 0 whose bus identifier, under the client's mask, belongs
// to one of the two families.
bool IsHeartbeat(const CanPacket& packet, uint64_t busIdMask);
// The entry a heartbeat describes, aged 0.
BridgeEntry EntryFromHeartbeat(const CanPacket& packet);

// The MAC as shown: the heartbeat carries it last octet first.
std::string MacText(uint64_t mac);
// "MAC: 00-11-22-33-44-55", with ", ACTIVE" for the bridge this PC uses.
std::string BridgeListText(const BridgeEntry& entry, bool active);
// The stored active identity is port and bus identifier; the interface takes no part.
bool IsActiveBridge(const BridgeEntry& entry, int32_t activePort, uint64_t activeBusId);
// The list's order: by the MAC's last three octets as shown, the vendor prefix aside.
bool CompareBridges(const BridgeEntry& a, const BridgeEntry& b);

}  // namespace orvanel
