/*
 * Reports no port owners on Windows, whatever the port.
 */
#include "platform/PortOwners.h"

namespace orvanel::platform {

std::vector<SocketOwner> UdpPortOwners(uint16_t) {
    return {};
}

}  // namespace orvanel::platform
