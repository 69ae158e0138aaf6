#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvanel::platform {

// One row of the system's table of local IPv4 addresses.
struct InterfaceRow {
    uint32_t address;    // network byte order
    uint32_t mask;       // network byte order
    std::string device;  // the network device that holds the address
    bool up;             // the device is switched on
    bool carrier;        // the device reports a link (a cable, a peer)
};

// Every local IPv4 address, in the order of the system's table; empty when it cannot be read.
std::vector<InterfaceRow> ReadInterfaceTable();

}  // namespace orvanel::platform
