/*
 * Packs a boot request into a buffer of kBootpSize bytes and checks whether a received datagram is
 * the reply to such a request. Encoding and decoding share one set of field offsets. The readers
 * do no bounds check of their own, so the decoder has to test the datagram's size before it reads
 * a field.
 */
#include "BootpPacket.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "bridges/BridgeProtocol.h"

namespace orvanel::bridgesim {

namespace {

constexpr uint8_t kRequest = 1;
constexpr uint8_t kReply = 2;
constexpr uint8_t kEthernet = 1;
constexpr uint8_t kMacLength = 6;

constexpr size_t kOp = 0, kHtype = 1, kHlen = 2, kXid = 4, kYiaddr = 16, kSiaddr = 20, kChaddr = 28,
                 kSname = 44, kFile = 108;

// Each with its terminating zero byte.
constexpr std::string_view kServerName{kBootServerName, sizeof kBootServerName};
constexpr std::string_view kFileName{kBootFileName, sizeof kBootFileName};

// Compares the closing zero as well, so a longer name that only starts with the expected one does
// not match, while bytes after the zero are ignored. The caller must make sure that offset plus
// the text's size lies within the datagram.
bool Holds(const std::vector<uint8_t>& datagram, size_t offset, std::string_view text) {
    return std::equal(text.begin(), text.end(),
                      datagram.begin() + static_cast<std::ptrdiff_t>(offset),
                      [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; });
}

uint32_t BigEndian32At(const std::vector<uint8_t>& datagram, size_t offset) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) value = (value << 8) | datagram[offset + i];
    return value;
}

// Kept in network byte order.
uint32_t AddressAt(const std::vector<uint8_t>& datagram, size_t offset) {
    uint32_t address;
    // Copying keeps the octets as they lie, whatever the host's byte order, and works at an
    // unaligned offset.
    std::memcpy(&address, datagram.data() + offset, sizeof address);
    return address;
}

// A MAC address as a 48-bit number, its first octet the most significant.
uint64_t MacAt(const std::vector<uint8_t>& datagram, size_t offset) {
    uint64_t mac = 0;
    for (size_t i = 0; i < kMacLength; ++i) mac = (mac << 8) | datagram[offset + i];
    return mac;
}

}  // namespace

std::vector<uint8_t> EncodeBootRequest(uint32_t xid, uint64_t mac) {
    std::vector<uint8_t> request(kBootpSize, 0);
    request[kOp] = kRequest;
    request[kHtype] = kEthernet;
    request[kHlen] = kMacLength;
    // The shifts run 24, 16, 8, 0, so 0x12345678 is stored as 12 34 56 78, the order in which
    // BigEndian32At reads it back.
    for (size_t i = 0; i < 4; ++i) request[kXid + i] = static_cast<uint8_t>(xid >> (24 - 8 * i));
    for (size_t i = 0; i < kMacLength; ++i)
        request[kChaddr + i] = static_cast<uint8_t>(mac >> (8 * (kMacLength - 1 - i)));
    std::copy(kServerName.begin(), kServerName.end(), request.begin() + kSname);
    return request;
}

std::optional<BootOffer> DecodeBootReply(const std::vector<uint8_t>& datagram, uint32_t xid,
                                         uint64_t mac) {
    if (datagram.size() != kBootpSize || datagram[kOp] != kReply) return std::nullopt;
    // Both must match, since two boot loaders may have chosen the same xid.
    if (BigEndian32At(datagram, kXid) != xid || MacAt(datagram, kChaddr) != mac)
        return std::nullopt;
    if (!Holds(datagram, kSname, kServerName) || !Holds(datagram, kFile, kFileName))
        return std::nullopt;
    return BootOffer{AddressAt(datagram, kYiaddr), AddressAt(datagram, kSiaddr)};
}

}  // namespace orvanel::bridgesim
