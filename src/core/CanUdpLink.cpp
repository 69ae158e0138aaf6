#include "core/CanUdpLink.h"

#include "bridges/BridgeProtocol.h"
#include "transport/IOException.h"

namespace orvanel {

namespace {

// Both halves of the tag that opens every connection to a bridge.
constexpr ConnectionTag kBridgeConnectionTag{1, 1};

}  // namespace

CanUdpLink::CanUdpLink(PacketReceivedListener& listener)
    : client_(kGroupAddress, kBridgePort, kProtocol1Bus0, 1, 0, kClientBusIdMask) {
    client_.SetListener(&listener);
}

// Joins the receive threads: the caller holds no lock that a receive thread may wait for.
CanUdpLink::~CanUdpLink() {
    client_.Close();
}

void CanUdpLink::Open() {
    client_.Open();
}

uint64_t CanUdpLink::Send(uint32_t address, const ConfigRequest& request) {
    try {
        // A connection left open for another bridge's reply would carry this request to that
        // bridge.
        if (address != connectedBridge_) client_.CloseTcp();
        const uint64_t connection = client_.ConnectTcp(address, kBridgeConnectionTag);
        connectedBridge_ = address;
        client_.QueueFrame(request.frame);
        client_.FlushTo(address, FrameKind::BridgeCommand);
        if (!request.isQuery) client_.CloseTcp();
        return connection;
    } catch (const IOException&) {
        // What failed to go out must not go out later, perhaps to another bridge.
        client_.DiscardQueue();
        throw;
    }
}

void CanUdpLink::CloseConnection() {
    client_.CloseTcp();
}

size_t CanUdpLink::InterfaceAddresses(std::span<uint32_t> addresses) const {
    return client_.GetInterfaceAddresses(addresses);
}

bool CanUdpLink::IsOnLocalSubnet(uint32_t address) const {
    return client_.IsOnLocalSubnet(address);
}

std::vector<ListeningInterface> CanUdpLink::ListeningInterfaces() const {
    return client_.ListeningInterfaces();
}

std::unique_ptr<BridgeLink> MakeCanUdpLink(PacketReceivedListener& listener) {
    return std::make_unique<CanUdpLink>(listener);
}

}  // namespace orvanel
