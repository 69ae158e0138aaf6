#pragma once

#include <string>

#include "NetLab.h"

namespace orvanel::test {

// A PC with two links into one switch, and a host of bridges on that switch too, so that
// whatever the bridges send reaches the PC on both of its interfaces:
//   pc 198.51.100.1/24 and 198.51.100.11/24, bridges 198.51.100.2/24 (or the address
//   given; none for a bridge in its boot loader).
struct SharedSegment {
    explicit SharedSegment(const std::string& bridgesAddress = "198.51.100.2/24") {
        NetNamespace& sw = lab.AddHost();
        const auto first = lab.Link(pc, "198.51.100.1/24", sw, "");
        const auto second = lab.Link(pc, "198.51.100.11/24", sw, "");
        const auto third = lab.Link(bridges, bridgesAddress, sw, "");
        bridgesDevice = third.first;
        lab.MakeSwitch(sw, {first.second, second.second, third.second});
        lab.WaitForCarriers();
    }

    NetLab lab;
    NetNamespace& pc = lab.AddHost();
    NetNamespace& bridges = lab.AddHost();
    std::string bridgesDevice;
};

}  // namespace orvanel::test
