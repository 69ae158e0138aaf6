#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "bridges/BridgeProtocol.h"

namespace orvanel {

// The BOOTP exchange with a bridge's boot loader (RFC 951 layout, 300 bytes, multi-byte
// fields in network byte order):
//
//   offset size field    request as accepted                reply
//        0    1 op       1 (BOOTREQUEST)                    2 (BOOTREPLY)
//        1    1 htype    any                                as received
//        2    1 hlen     any                                as received
//        3    1 hops     any                                as received
//        4    4 xid      any                                as received
//        8    2 secs     any                                as received
//       10    2 flags    any                                as received
//       12    4 ciaddr   any                                as received
//       16    4 yiaddr   any                                the boot loader's temporary address
//       20    4 siaddr   any                                the receiving interface's address
//       24    4 giaddr   any                                as received
//       28   16 chaddr   any                                as received
//       44   64 sname    "stellaris" and a zero byte        as received
//      108  128 file     any                                "firmware.bin" and a zero byte,
//                                                           the other 115 bytes as received
//      236   64 vend     any                                as received
//
// The request comes from 0.0.0.0 to port 67; the reply goes to 255.255.255.255, port 68.

constexpr size_t kBootpPacketSize = 300;

// The boot loader's request, by length, op and server name.
bool IsBootRequest(std::span<const uint8_t> datagram);

// The boot loader's hardware address, the first six octets of chaddr, numbered as a bridge's
// MAC is: the octet sent first in the lowest byte.
uint64_t HardwareAddressOf(std::span<const uint8_t, kBootpPacketSize> request);

// Turns an accepted request into its reply where it lies. Addresses in network byte order.
void MakeBootReply(std::span<uint8_t, kBootpPacketSize> packet, uint32_t temporaryAddress,
                   uint32_t serverAddress);

}  // namespace orvanel
