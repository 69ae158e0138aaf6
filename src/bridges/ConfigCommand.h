#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "transport/codec/CanPacket.h"

namespace orvanel {

// Configuration messages: CAN frames with identifier 1 whose data byte 0 is a command byte.
// Requests carry the code in bits 0..5 and bit 7 for a store; replies carry the code with
// bits 7..6 = 01. Values follow big-endian.
enum ConfigCommand : uint8_t {
    BitRate = 0x05,
    BusId = 0x0E,
    FirmwareVersion = 0x16,
    StaticIp = 0x17,
    Reset = 0x18,
};

constexpr uint32_t kConfigIdentifier = 1;

// A request ready to go to a bridge. A query's connection stays open for the bridge's reply.
struct ConfigRequest {
    CanFrame frame;
    bool isQuery;
};

ConfigRequest QueryStaticIp();
ConfigRequest QueryFirmwareVersion();
ConfigRequest StoreBitRate(uint16_t kbps);
// The address in network byte order; 0.0.0.0 switches the static address off.
ConfigRequest StoreStaticIp(uint32_t address);
// Bits 0..55 of the new bus identifier.
ConfigRequest StoreBusId(uint64_t busId);
ConfigRequest RestartIntoBootLoader();

// A bridge's reply carrying this command code.
bool IsConfigReply(const CanPacket& packet, uint8_t code);

struct FirmwareVersionReply {
    uint16_t version;  // hundredths: 103 is 1.03
    uint32_t build;    // 24 bits
};
FirmwareVersionReply ReadFirmwareVersion(const std::array<uint8_t, 8>& data);
// "1.03"
std::string VersionText(uint16_t version);
// "1.03 (815)"
std::string FirmwareVersionText(const FirmwareVersionReply& reply);

struct StaticIpReply {
    uint32_t address;  // network byte order
    int32_t enabled;   // the switch's low four bits; 0 is off
};
StaticIpReply ReadStaticIp(const std::array<uint8_t, 8>& data);

}  // namespace orvanel
