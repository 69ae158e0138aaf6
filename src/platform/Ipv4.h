#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace orvanel::platform {

// IPv4 addresses are held as 32-bit values in network byte order, as the socket calls take
// them; these helpers convert to and from dotted text and octets.
std::optional<uint32_t> ParseIpv4(const std::string& dotted);
std::string FormatIpv4(uint32_t address);
// o1.o2.o3.o4 in dotted order.
std::array<uint8_t, 4> Ipv4Octets(uint32_t address);
uint32_t Ipv4FromOctets(uint8_t o1, uint8_t o2, uint8_t o3, uint8_t o4);

}  // namespace orvanel::platform
