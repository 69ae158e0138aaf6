#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace orvanel::bridgesim {

// BOOTP (RFC 951) as a bridge's boot loader speaks it. Request and reply are 300 bytes each:
//
//   offset  size  field
//        0     1  op: 1 request, 2 reply
//        1     1  htype: 1, Ethernet
//        2     1  hlen: 6
//        3     1  hops
//        4     4  xid: the transaction, chosen at random by the boot loader
//        8     2  secs
//       10     2  flags
//       12     4  ciaddr
//       16     4  yiaddr: the address the server gives the boot loader
//       20     4  siaddr: the server's own address
//       24     4  giaddr
//       28    16  chaddr: the boot loader's MAC address in its first six bytes
//       44    64  sname: "stellaris" and a zero byte, in both directions
//      108   128  file: "firmware.bin" and a zero byte in the reply
//      236    64  vend
//
// Addresses are their four octets in order. The request leaves every other byte zero.
constexpr size_t kBootpSize = 300;

// The MAC address as a 48-bit number, its first octet the most significant.
std::vector<uint8_t> EncodeBootRequest(uint32_t xid, uint64_t mac);

// Addresses in network byte order.
struct BootOffer {
    uint32_t yourAddress;
    uint32_t serverAddress;
};
// The offer in the reply to the request with this xid from the boot loader with this MAC;
// nothing for any other datagram. Every boot loader on a link receives every reply.
std::optional<BootOffer> DecodeBootReply(const std::vector<uint8_t>& datagram, uint32_t xid,
                                         uint64_t mac);

}  // namespace orvanel::bridgesim
