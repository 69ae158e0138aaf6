/*
 * Looks up the host's own name with the resolver and walks the IPv4 answers, each one overwriting
 * the one before.
 */
#include "platform/HostAddress.h"

#include "platform/SystemSockets.h"

namespace orvanel::platform {

std::optional<uint32_t> LastHostAddress() {
    StartSockets();
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return std::nullopt;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // One socket type is asked for, since getaddrinfo() otherwise lists an address once per type.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &list) != 0) return std::nullopt;
    std::optional<uint32_t> last;
    for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next)
        last = reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(list);
    return last;
}

}  // namespace orvanel::platform
