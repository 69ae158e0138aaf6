#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "NetLab.h"

namespace orvanel::test {

// Hosts for boot loaders, as on a bench: each on a link of its own into a switch, its end
// without an address until its boot loader takes the one offered (a boot loader asks from no
// address only in a namespace where nothing else has one).
struct BootLoaderHosts {
    std::vector<NetNamespace*> hosts;
    std::vector<std::string> devices;  // each host's end of its link
};

// Adds the hosts to the lab, each linked to the switch's host; the switch's ends of the links
// are added to its ports.
inline BootLoaderHosts AddBootLoaderHosts(NetLab& lab, NetNamespace& sw, size_t count,
                                          std::vector<std::string>& ports) {
    BootLoaderHosts added;
    for (size_t i = 0; i < count; ++i) {
        NetNamespace& host = lab.AddHost();
        const auto ends = lab.Link(host, "", sw, "");
        added.hosts.push_back(&host);
        added.devices.push_back(ends.first);
        ports.push_back(ends.second);
    }
    return added;
}

}  // namespace orvanel::test
