#pragma once

#include <cstdint>
#include <optional>

namespace orvanel::platform {

// The last IPv4 address that this host's own name resolves to, in network byte order;
// nothing when the name does not resolve.
std::optional<uint32_t> LastHostAddress();

}  // namespace orvanel::platform
