#pragma once

#include <cstdint>
#include <vector>

namespace orvanel::bridgesim {

// A UDP datagram to the limited broadcast address as one whole Ethernet frame, from a hardware
// address and from 0.0.0.0, as a boot loader without an address sends its BOOTP request. It
// is written out here because the kernel gives a datagram sent through a UDP socket the
// address of another boot loader on the device as its source, once one holds an address:
//
//   Ethernet  destination FF-FF-FF-FF-FF-FF, source the MAC, type 0x0800 (IPv4)
//   IPv4      20 bytes: version 4 without options, TTL 64, protocol 17 (UDP), from 0.0.0.0
//             to 255.255.255.255, with its header checksum
//   UDP       8 bytes: the ports, the length, checksum 0 (none, as IPv4 allows)
//
// The MAC is a 48-bit number, its first octet the most significant.
std::vector<uint8_t> EncodeBroadcastFrame(uint64_t mac, uint16_t sourcePort,
                                          uint16_t destinationPort,
                                          const std::vector<uint8_t>& payload);

}  // namespace orvanel::bridgesim
