#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/InterfaceTable.h"

namespace orvanel::cli {

// A network device to listen on, with the IPv4 addresses it holds.
struct WatchedDevice {
    std::string name;
    std::vector<platform::InterfaceRow> addresses;
};

// How one address of a device took to the bridges' group, as the program's own sockets do.
struct AddressListening {
    platform::InterfaceRow row;
    int bindError;  // the system's error code; 0 when bound
    int joinError;  // 0 when joined (or not bound)
};

// What a device gave within the wait, two ways: the datagrams to the bridges' group and port
// that its group sockets took, and those that arrived at the device, captured before any
// firewall rule or reverse-path check; each counted by sender.
struct DeviceHearing {
    std::vector<AddressListening> addresses;
    std::map<uint32_t, int> heard;
    // 0 when the capture ran, else the system's error code of why it could not.
    int captureError;
    std::map<uint32_t, int> arrived;
};

// Listens on every device at once until the deadline; what each gave, in their order.
std::vector<DeviceHearing> ListenForHeartbeats(const std::vector<WatchedDevice>& devices,
                                               std::chrono::steady_clock::time_point deadline);

}  // namespace orvanel::cli
