#include "transport/LocalInterfaces.h"

#include "platform/Ipv4.h"

namespace orvanel {

std::optional<std::string> LeftOutBecause(const platform::InterfaceRow& row) {
    if (row.address == platform::Ipv4FromOctets(127, 0, 0, 1)) return "loopback";
    if (row.address == 0) return "no address";
    if (!row.up) return "down";
    if (!row.carrier) return "no carrier";
    return std::nullopt;
}

}  // namespace orvanel
