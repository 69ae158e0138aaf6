#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/InterfaceTable.h"

namespace orvanel {

// A local interface that the client hears the group on: its socket is bound; joinError is
// the system's error number when joining the group there failed, 0 when it is joined.
struct ListeningInterface {
    uint32_t address;  // network byte order
    uint32_t mask;     // network byte order
    std::string device;
    int joinError;
};

// Why the client leaves a row of the system's address table out ("loopback", "no address",
// "down", "no carrier"); nothing for a row it uses. Only 127.0.0.1 itself counts as loopback.
std::optional<std::string> LeftOutBecause(const platform::InterfaceRow& row);

}  // namespace orvanel
