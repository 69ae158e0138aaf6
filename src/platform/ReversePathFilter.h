#pragma once

#include <string>
#include <vector>

namespace orvanel::platform {

// One setting of the check that drops a datagram whose sender the system would not reach
// through the device it arrived on: where it is set, and its value (0 off, 1 strict, 2 loose
// on Linux).
struct ReversePathSetting {
    std::string place;
    int value;
};

// The settings that hold for datagrams arriving on the device, the larger value winning (on
// Linux /proc/sys/net/ipv4/conf/all/rp_filter and the device's own); those that cannot be read
// are left out, and a system without the check has none.
std::vector<ReversePathSetting> ReadReversePathSettings(const std::string& device);

}  // namespace orvanel::platform
