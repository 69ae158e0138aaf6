/*
 * Recognises a boot loader's BOOTP request, reads its hardware address and rewrites the packet
 * into the reply. IsBootRequest has to accept a datagram first, since the other two functions rely
 * on its fixed size.
 */
#include "upgrade/BootpPacket.h"

#include <algorithm>
#include <cstring>

namespace orvanel {

namespace {

constexpr uint8_t kBootRequest = 1;
constexpr uint8_t kBootReply = 2;
constexpr size_t kYourAddressOffset = 16;
constexpr size_t kServerAddressOffset = 20;
constexpr size_t kHardwareAddressOffset = 28;
constexpr size_t kHardwareAddressLength = 6;
constexpr size_t kServerNameOffset = 44;
constexpr size_t kFileOffset = 108;

void WriteAddress(uint8_t* at, uint32_t address) {
    // Copied byte for byte, since the address is already in network order and the field need not
    // be aligned.
    std::memcpy(at, &address, sizeof address);
}

}  // namespace

bool IsBootRequest(std::span<const uint8_t> datagram) {
    // The length is tested first, which keeps the later reads inside the datagram.
    return datagram.size() == kBootpPacketSize && datagram[0] == kBootRequest &&
           std::equal(kBootServerName, kBootServerName + sizeof kBootServerName,
                      datagram.begin() + kServerNameOffset);
}

uint64_t HardwareAddressOf(std::span<const uint8_t, kBootpPacketSize> request) {
    uint64_t address = 0;
    for (size_t i = 0; i < kHardwareAddressLength; ++i)
        address |= static_cast<uint64_t>(request[kHardwareAddressOffset + i]) << (8 * i);
    return address;
}

void MakeBootReply(std::span<uint8_t, kBootpPacketSize> packet, uint32_t temporaryAddress,
                   uint32_t serverAddress) {
    packet[0] = kBootReply;
    WriteAddress(&packet[kYourAddressOffset], temporaryAddress);
    WriteAddress(&packet[kServerAddressOffset], serverAddress);
    std::copy(kBootFileName, kBootFileName + sizeof kBootFileName, packet.begin() + kFileOffset);
}

}  // namespace orvanel
