#include "core/CanUdpLink.h"

#include "bridges/BridgeProtocol.h"
#include "transport/IOException.h"

namespace orvanel {

namespace {

// Both halves of the tag that opens every connection to a bridge.
constexpr ConnectionTag kBridgeConnectionTag{1, 1};

}  // namespace

CanUdpLink::CanUdpLink(PacketReceivedListener& listener)
    : client(kGroupAddress, kBridgePort, kProtocol1Bus0, 1, 0, kClientBusIdMask) {
    client.SetListener(&listener);
}

// Joins the receive threads: the caller holds no lock that a receive thread may wait for.
CanUdpLink::~CanUdpLink() {
    client.Close();
}

void CanUdpLink::Open() {
    client.Open();
}

uint64_t CanUdpLink::Send(uint32_t address, const ConfigRequest& request) {
    try {
        // A connection left open for another bridge's reply would carry this request to that
        // bridge.
        if (address != connectedBridge) client.CloseTcp();
        const uint64_t connection = client.ConnectTcp(address, kBridgeConnectionTag);
        connectedBridge = address;
        client.QueueFrame(request.frame);
        client.FlushTo(address, true);
        if (!request.isQuery) client.CloseTcp();
        return connection;
    } catch (const IOException&) {
        // What failed to go out must not go out later, perhaps to another bridge.
        client.DiscardQueue();
        throw;
    }
}

void CanUdpLink::CloseConnection() {
    client.CloseTcp();
}

size_t CanUdpLink::InterfaceAddresses(std::span<uint32_t> addresses) const {
    return client.GetInterfaceAddresses(addresses);
}

bool CanUdpLink::IsOnLocalSubnet(uint32_t address) const {
    return client.IsOnLocalSubnet(address);
}

std::unique_ptr<BridgeLink> MakeCanUdpLink(PacketReceivedListener& listener) {
    return std::make_unique<CanUdpLink>(listener);
}

}  // namespace orvanel
