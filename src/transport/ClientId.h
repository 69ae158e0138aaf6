#pragma once

#include <cstdint>
#include <optional>
#include <random>

namespace orvanel {

// A client's identity in every datagram header it sends: the host address's octets
// o1.o2.o3.o4 in bits 24-31, 32-39, 40-47 and 48-55, and 24 random bits below them. With no
// host address a random number stands in its place.
uint64_t MakeClientId(std::optional<uint32_t> hostAddress, std::mt19937& random);

}  // namespace orvanel
