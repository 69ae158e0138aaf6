#include "platform/Ipv4.h"

#include <cstring>

namespace orvanel::platform {

// Exactly four decimal octets of 0 to 255 without leading zeros, as the socket library's
// inet_pton takes them; the text ends at its first NUL as it does there.
std::optional<uint32_t> ParseIpv4(const std::string& dotted) {
    std::array<uint8_t, 4> octets{};
    int count = 0;
    bool inOctet = false;
    unsigned value = 0;
    for (const char c : dotted) {
        if (c == '\0') break;
        if (c >= '0' && c <= '9') {
            if (inOctet && value == 0) return std::nullopt;  // a leading zero
            value = value * 10 + static_cast<unsigned>(c - '0');
            if (value > 255) return std::nullopt;
            if (!inOctet && ++count > 4) return std::nullopt;
            inOctet = true;
            octets[count - 1] = static_cast<uint8_t>(value);
        } else if (c == '.' && inOctet && count < 4) {
            inOctet = false;
            value = 0;
        } else {
            return std::nullopt;
        }
    }
    if (count < 4 || !inOctet) return std::nullopt;
    return Ipv4FromOctets(octets[0], octets[1], octets[2], octets[3]);
}

std::string FormatIpv4(uint32_t address) {
    const auto octets = Ipv4Octets(address);
    return std::to_string(octets[0]) + "." + std::to_string(octets[1]) + "." +
           std::to_string(octets[2]) + "." + std::to_string(octets[3]);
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
