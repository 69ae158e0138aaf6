#include "cli/PacketTrace.h"

#include <cinttypes>
#include <cstdio>
#include <string>

#include "cli/Output.h"
#include "platform/Ipv4.h"

namespace orvanel::cli {

namespace {

std::string FrameText(const CanFrame& frame) {
    char text[96];
    std::snprintf(text, sizeof text, "id %" PRIX32 " length %u data %016" PRIX64,
                  frame.identifier(), static_cast<unsigned>(frame.length()), frame.dataWord());
    return text;
}

class TracingLink : public BridgeLink, private PacketReceivedListener {
public:
    TracingLink(const BridgeLinkFactory& inner, PacketReceivedListener& listener)
        : listener_(listener), inner_(inner(*this)) {}

    void Open() override { inner_->Open(); }
    uint64_t Send(uint32_t address, const ConfigRequest& request) override {
        PrintDiagnostic("sent to " + platform::FormatIpv4(address) + ": " +
                        FrameText(request.frame));
        return inner_->Send(address, request);
    }
    void CloseConnection() override { inner_->CloseConnection(); }
    size_t InterfaceAddresses(std::span<uint32_t> addresses) const override {
        return inner_->InterfaceAddresses(addresses);
    }
    bool IsOnLocalSubnet(uint32_t address) const override {
        return inner_->IsOnLocalSubnet(address);
    }
    std::vector<ListeningInterface> ListeningInterfaces() const override {
        return inner_->ListeningInterfaces();
    }

private:
    void OnPacketReceived(CanPacket* packet) override {
        char bus[32];
        std::snprintf(bus, sizeof bus, "%016" PRIX64, packet->busId());
        PrintDiagnostic("received from " + platform::FormatIpv4(packet->senderAddress()) + " on " +
                        platform::FormatIpv4(packet->interfaceAddress()) +
                        (packet->connection() != 0 ? " over TCP" : "") + ": bus " + bus + " " +
                        FrameText(*packet));
        listener_.OnPacketReceived(packet);
    }

    PacketReceivedListener& listener_;
    std::unique_ptr<BridgeLink> inner_;
};

}  // namespace

BridgeLinkFactory TracingLinkFactory(BridgeLinkFactory inner) {
    return [inner =
                std::move(inner)](PacketReceivedListener& listener) -> std::unique_ptr<BridgeLink> {
        return std::make_unique<TracingLink>(inner, listener);
    };
}

}  // namespace orvanel::cli
