#include "platform/InterfaceTable.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <netpacket/packet.h>

namespace orvanel::platform {

namespace {

// Calls visit with each row of the system's table whose address is of the family.
template <typename Visit>
void ForEachRow(int family, Visit visit) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return;
    for (const ifaddrs* row = list; row != nullptr; row = row->ifa_next)
        if (row->ifa_addr != nullptr && row->ifa_addr->sa_family == family) visit(*row);
    freeifaddrs(list);
}

}  // namespace

std::vector<InterfaceRow> ReadInterfaceTable() {
    std::vector<InterfaceRow> rows;
    ForEachRow(AF_INET, [&rows](const ifaddrs& row) {
        const auto* address = reinterpret_cast<const sockaddr_in*>(row.ifa_addr);
        const auto* mask = reinterpret_cast<const sockaddr_in*>(row.ifa_netmask);
        // An address label ("eth0:1") names its device before the colon.
        std::string device = row.ifa_name;
        device = device.substr(0, device.find(':'));
        rows.push_back({address->sin_addr.s_addr, mask ? mask->sin_addr.s_addr : 0, device,
                        (row.ifa_flags & IFF_UP) != 0, (row.ifa_flags & IFF_RUNNING) != 0});
    });
    return rows;
}

// The table lists each device once with its link-layer (AF_PACKET) address.
std::vector<NetworkDevice> ReadNetworkDevices() {
    std::vector<NetworkDevice> devices;
    ForEachRow(AF_PACKET, [&devices](const ifaddrs& row) {
        const auto* link = reinterpret_cast<const sockaddr_ll*>(row.ifa_addr);
        devices.push_back({row.ifa_name, (row.ifa_flags & IFF_UP) != 0,
                           (row.ifa_flags & IFF_RUNNING) != 0, link->sll_hatype == ARPHRD_ETHER});
    });
    return devices;
}

}  // namespace orvanel::platform
