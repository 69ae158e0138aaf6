#pragma once

#include <cstdint>

namespace orvanel {

// The fixed facts of the bridges' wire, shared by the program and the bridge simulator.

// Heartbeats and bus frames go to this group; configuration goes over TCP to the same port.
inline constexpr const char* kGroupAddress = "239.255.60.60";
inline constexpr uint16_t kBridgePort = 4876;

// Bus identifier families, told apart under kFamilyMask; a bus number is ORed in.
inline constexpr uint64_t kFamilyMask = 0x00FFFFFFFFFF0000;
inline constexpr uint64_t kProtocol1Family = 0x0056656C6D6F0000;
inline constexpr uint64_t kProtocol1Bus0 = 0x0056656C6D6F7260;
inline constexpr uint64_t kProtocol2Family = 0x0056656CFDD60000;
// The program's client accepts bus identifiers by bytes 1..3, which both families share.
inline constexpr uint64_t kClientBusIdMask = 0x00FFFFFF00000000;

// The Ethernet boot loader: it asks by BOOTP from port 68 to port 67 for a server of this
// name, then reads this file by TFTP from port 69, whose DATA comes back to its port 13633.
inline constexpr char kBootServerName[] = "stellaris";
inline constexpr char kBootFileName[] = "firmware.bin";
inline constexpr uint16_t kBootpServerPort = 67;
inline constexpr uint16_t kBootpClientPort = 68;
inline constexpr uint16_t kTftpServerPort = 69;
inline constexpr uint16_t kBootLoaderDataPort = 13633;

}  // namespace orvanel
