#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "cli/Finding.h"
#include "cli/HeartbeatWatch.h"
#include "platform/InterfaceTable.h"

namespace orvanel::cli {

// A network device that could face bridges, with the IPv4 addresses it holds (loopback's left
// out): an Ethernet device, or any device with such an address.
struct CandidateDevice {
    platform::NetworkDevice device;
    std::vector<platform::InterfaceRow> addresses;
    // The addresses the program listens on: those of a device that is up with a link.
    std::vector<platform::InterfaceRow> listenedAddresses;
};
std::vector<CandidateDevice> CandidateDevices();

// What doctor tells of one device: what its sockets heard, and each thing found that keeps
// heartbeats away.
struct InterfaceReport {
    CandidateDevice candidate;
    std::optional<DeviceHearing> hearing;  // nothing for a device not listened on
    std::vector<Finding> findings;
    // Why it was not checked whether heartbeats arrive at the device; nothing when checked or
    // not listened on.
    std::optional<std::string> notChecked;

    std::vector<std::string> Lines() const;
    nlohmann::json Json() const;
};

InterfaceReport Diagnose(const CandidateDevice& candidate,
                         const std::optional<DeviceHearing>& hearing);

}  // namespace orvanel::cli
