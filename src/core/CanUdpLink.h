#pragma once

#include <memory>

#include "core/BridgeLink.h"
#include "transport/CanUdpClient.h"

namespace orvanel {

// The link over the transport client: the bridges' group on every interface, and a TCP
// connection to one bridge for its configuration.
class CanUdpLink : public BridgeLink {
public:
    explicit CanUdpLink(PacketReceivedListener& listener);
    ~CanUdpLink() override;

    void Open() override;
    uint64_t Send(uint32_t address, const ConfigRequest& request) override;
    void CloseConnection() override;
    size_t InterfaceAddresses(std::span<uint32_t> addresses) const override;
    bool IsOnLocalSubnet(uint32_t address) const override;
    std::vector<ListeningInterface> ListeningInterfaces() const override;

private:
    CanUdpClient client_;
    // The bridge that the open connection, if any, goes to.
    uint32_t connectedBridge_ = 0;
};

std::unique_ptr<BridgeLink> MakeCanUdpLink(PacketReceivedListener& listener);

}  // namespace orvanel
