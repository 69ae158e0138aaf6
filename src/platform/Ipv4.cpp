#include "platform/Ipv4.h"

#include <arpa/inet.h>

#include <cstring>

namespace orvanel::platform {

std::optional<uint32_t> ParseIpv4(const std::string& dotted) {
    in_addr address{};
    if (inet_pton(AF_INET, dotted.c_str(), &address) != 1) return std::nullopt;
    return address.s_addr;
}

std::string FormatIpv4(uint32_t address) {
    char text[INET_ADDRSTRLEN] = {};
    in_addr in{};
    in.s_addr = address;
    inet_ntop(AF_INET, &in, text, sizeof text);
    return text;
}

std::array<uint8_t, 4> Ipv4Octets(uint32_t address) {
    std::array<uint8_t, 4> octets{};
    std::memcpy(octets.data(), &address, 4);
    return octets;
}

uint32_t Ipv4FromOctets(uint8_t o1, uint8_t o2, uint8_t o3, uint8_t o4) {
    const uint8_t octets[4] = {o1, o2, o3, o4};
    uint32_t address = 0;
    std::memcpy(&address, octets, 4);
    return address;
}

}  // namespace orvanel::platform
