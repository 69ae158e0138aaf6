/*
 * Puts a tracing link around the one that the inner factory makes. The tracer gives itself to the
 * inner link as its listener and keeps the real listener, so requests pass through it on the way
 * down and packets on the way up. Each is printed first and then handed on; the other calls go
 * straight to the inner link.
 */
#include "cli/PacketTrace.h"

#include <cinttypes>
#include <cstdio>
#include <string>

#include "cli/Output.h"
#include "platform/Ipv4.h"

namespace orvanel::cli {

namespace {

// Identifier and data bytes in hexadecimal, the bytes in the order they travel; length codes
// above 8 still carry 8 bytes.
std::string FrameText(const CanFrame& frame) {
    // The longest first part, "id FFFFFFFF data", takes 16 characters and the closing null; the
    // buffer is then used again for each byte. Identifier 0x1A with bytes 01 and FF gives "id 1A
    // data 01 FF".
    char text[24];
    std::snprintf(text, sizeof text, "id %" PRIX32 " data", frame.identifier());
    std::string line = text;
    const auto data = frame.data();
    for (unsigned i = 0; i < frame.length() && i < data.size(); ++i) {
        std::snprintf(text, sizeof text, " %.2X", data[i]);
        line += text;
    }
    return line;
}

// The listener base is private: only this class can pass itself as a listener, as its constructor
// does.
class TracingLink : public BridgeLink, private PacketReceivedListener {
public:
    TracingLink(const BridgeLinkFactory& inner, PacketReceivedListener& listener)
        : listener_(listener), inner_(inner(*this)) {}

    void Open() override { inner_->Open(); }
    uint64_t Send(uint32_t address, const ConfigRequest& request) override {
        // Printed before the sending, so the request is shown even when the send fails, and ahead
        // of any reply to it.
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
    // Datagrams name their sender and the interface they came in on; a connection's packets
    // come from the bridge it goes to.
    void OnPacketReceived(CanPacket* packet) override {
        char bus[32];
        std::snprintf(bus, sizeof bus, "%016" PRIX64, packet->busId());
        // Connection number 0 marks a datagram.
        const std::string source = packet->connection() != 0
                                       ? "over connection " + std::to_string(packet->connection())
                                       : "from " + platform::FormatIpv4(packet->senderAddress()) +
                                             " on " +
                                             platform::FormatIpv4(packet->interfaceAddress());
        PrintDiagnostic("received " + source + ": bus " + bus + " " + FrameText(*packet));
        listener_.OnPacketReceived(packet);
    }

    // Must stay declared before inner_: members are built in this order, so the listener is set
    // before the inner link exists and could deliver a packet.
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
