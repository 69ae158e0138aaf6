/*
 * Lists the machine's IPv4 addresses and network devices from GetAdaptersAddresses. ReadAdapters
 * fetches the system's table into a byte buffer, and the two public functions walk the linked list
 * inside it. The list's pointers lead into that buffer, so it must outlive the walk. A failed
 * query gives an empty list, the same as no adapters.
 */
#include "platform/InterfaceTable.h"

#include "platform/windows/Winsock.h"

#include <iphlpapi.h>

namespace orvanel::platform {

namespace {

uint32_t MaskOfPrefix(unsigned length) {
    return length == 0 ? 0 : htonl(length >= 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> length));
}

// The adapters' table, asked again while it grows between the calls.
std::vector<unsigned char> ReadAdapters() {
    constexpr ULONG kFlags =
        GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    ULONG size = 16 * 1024;
    std::vector<unsigned char> buffer;
    for (int attempt = 0; attempt < 4; ++attempt) {
        // After ERROR_BUFFER_OVERFLOW the call has put the needed size in size, so the next round
        // fits unless the table grew again.
        buffer.resize(size);
        const ULONG result = GetAdaptersAddresses(
            AF_INET, kFlags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()),
            &size);
        if (result == ERROR_SUCCESS) return buffer;
        if (result != ERROR_BUFFER_OVERFLOW) break;
    }
    return {};
}

}  // namespace

// The device is the adapter's name as Windows shows it to its user ("Ethernet"). An adapter
// that Windows lists is switched on; its operational state says whether it has a link.
std::vector<InterfaceRow> ReadInterfaceTable() {
    std::vector<InterfaceRow> rows;
    const std::vector<unsigned char> buffer = ReadAdapters();
    if (buffer.empty()) return rows;
    for (auto* adapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data());
         adapter != nullptr; adapter = adapter->Next) {
        const std::string device = Utf8(adapter->FriendlyName);
        for (auto* unicast = adapter->FirstUnicastAddress; unicast != nullptr;
             unicast = unicast->Next) {
            // Each IPv4 address makes its own row, so an adapter with two gives two rows and one
            // with none gives no row.
            const sockaddr* address = unicast->Address.lpSockaddr;
            if (address == nullptr || address->sa_family != AF_INET) continue;
            rows.push_back({reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr,
                            MaskOfPrefix(unicast->OnLinkPrefixLength), device,
                            adapter->OperStatus != IfOperStatusDown,
                            adapter->OperStatus == IfOperStatusUp});
        }
    }
    return rows;
}

// Gives one entry per listed adapter, whether or not it has an address. The last flag holds for
// Ethernet and Wi-Fi, so loopback and tunnel adapters get false.
std::vector<NetworkDevice> ReadNetworkDevices() {
    std::vector<NetworkDevice> devices;
    const std::vector<unsigned char> buffer = ReadAdapters();
    if (buffer.empty()) return devices;
    for (auto* adapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data());
         adapter != nullptr; adapter = adapter->Next)
        devices.push_back(
            {Utf8(adapter->FriendlyName), adapter->OperStatus != IfOperStatusDown,
             adapter->OperStatus == IfOperStatusUp,
             adapter->IfType == IF_TYPE_ETHERNET_CSMACD || adapter->IfType == IF_TYPE_IEEE80211});
    return devices;
}

}  // namespace orvanel::platform
