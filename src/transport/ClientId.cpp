/*
 * Either source gives at most 32 bits, so after the shift by 24 the top eight bits of the id are
 * zero.
 */
#include "transport/ClientId.h"

#include "platform/Ipv4.h"

namespace orvanel {

uint64_t MakeClientId(std::optional<uint32_t> hostAddress, std::mt19937& random) {
    uint64_t high = 0;
    if (hostAddress) {
        const auto octets = platform::Ipv4Octets(*hostAddress);
        for (unsigned i = 0; i < 4; ++i) high |= uint64_t{octets[i]} << (8 * i);
    } else {
        high = random();
    }
    return (high << 24) | (random() & 0xFFFFFF);
}

}  // namespace orvanel
