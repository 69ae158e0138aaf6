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

// One network device of the system, whether or not it holds an IPv4 address.
struct NetworkDevice {
    std::string name;
    bool up;        // switched on
    bool carrier;   // reports a link
    bool ethernet;  // carries Ethernet frames (wired, wireless or virtual), as bridges need
};

// Every network device, in the order of the system's table; empty when it cannot be read.
std::vector<NetworkDevice> ReadNetworkDevices();

}  // namespace orvanel::platform
