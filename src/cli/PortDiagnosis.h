#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "cli/Finding.h"
#include "platform/PortOwners.h"

namespace orvanel::cli {

// What doctor tells of one of the firmware loader's UDP ports: free for it to open, or what
// keeps it from doing so.
struct PortReport {
    uint16_t port;
    std::string service;  // "BOOTP", "TFTP"
    std::vector<platform::SocketOwner> heldBy;
    std::vector<Finding> findings;  // none when it is free

    std::vector<std::string> Lines() const;
    nlohmann::json Json() const;
};

// Opens the port on every address at once, as a test of what the loader needs, and closes it
// again. usualHolders names what holds such a port, for the fix.
PortReport CheckPort(uint16_t port, const std::string& service, const std::string& usualHolders);

}  // namespace orvanel::cli
