#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridges/BridgeProtocol.h"
#include "bridges/ConfigCommand.h"
#include "core/BridgeLink.h"
#include "transport/IOException.h"

namespace orvanel::test {

// The bridges behind the links that a bridge core makes, without sockets: it records every
// request sent, delivers packets to the link that is open as its receive threads would, and
// numbers connections as the transport does. Tests call it from one thread.
class FakeBridges {
public:
    struct Sent {
        uint32_t address;
        CanFrame frame;
        uint64_t connection;
    };

    // What the core makes its links with.
    BridgeLinkFactory Factory() {
        return [this](PacketReceivedListener& listener) {
            return std::make_unique<Link>(*this, listener);
        };
    }

    // A heartbeat as the bridge sends it on the group; the MAC as the heartbeat carries it.
    void Heartbeat(uint64_t mac, uint32_t address, uint64_t busId = kProtocol2Family | 5,
                   uint16_t bitRate = 500) {
        uint64_t data = uint64_t{static_cast<uint8_t>(bitRate >> 8)} |
                        uint64_t{static_cast<uint8_t>(bitRate)} << 8;
        for (int i = 0; i < 6; ++i) data |= (mac >> (8 * (5 - i)) & 0xFF) << (16 + 8 * i);
        CanPacket packet(0, false, false, 8, data, true, busId, 0x0A0B);
        packet.SetSenderAddress(address);
        packet.SetPort(kBridgePort);
        packet.SetInterfaceAddress(interfaceAddress);
        Deliver(packet);
    }
    // A reply to a query, over a connection (the open one unless given); value fills data
    // bytes 1 to 7.
    void Reply(ConfigCommand code, std::array<uint8_t, 7> value,
               std::optional<uint64_t> connection = {}) {
        uint64_t data = 0x40u | code;
        for (int i = 0; i < 7; ++i)
            data |= uint64_t{value[static_cast<size_t>(i)]} << (8 * (i + 1));
        CanPacket packet(kConfigIdentifier, false, false, 8, data, true, kProtocol2Family | 5,
                         0x0A0B);
        packet.SetConnection(connection.value_or(openConnection));
        Deliver(packet);
    }
    void Deliver(CanPacket packet) {
        if (listener) listener->OnPacketReceived(&packet);
    }

    std::vector<Sent> sent;
    int linksMade = 0;
    // The number of the connection open now; 0 for none.
    uint64_t openConnection = 0;
    // Open and Send fail with these texts when set.
    std::optional<std::string> openFailure;
    std::optional<std::string> sendFailure;
    // The one local interface.
    uint32_t interfaceAddress = 0x016433C6;  // 198.51.100.1
    uint32_t subnetMask = 0x00FFFFFF;        // 255.255.255.0

private:
    class Link : public BridgeLink {
    public:
        Link(FakeBridges& bridges, PacketReceivedListener& listener) : bridges_(bridges) {
            ++bridges_.linksMade;
            bridges_.listener = &listener;
        }
        ~Link() override {
            bridges_.listener = nullptr;
            bridges_.openConnection = 0;
        }
        void Open() override {
            if (bridges_.openFailure) throw IOException(*bridges_.openFailure);
        }
        uint64_t Send(uint32_t address, const ConfigRequest& request) override {
            if (bridges_.sendFailure) throw IOException(*bridges_.sendFailure);
            if (!bridges_.openConnection || address != connectedTo_) {
                bridges_.openConnection = ++bridges_.connectionsMade;
                connectedTo_ = address;
            }
            const uint64_t connection = bridges_.openConnection;
            bridges_.sent.push_back({address, request.frame, connection});
            if (!request.isQuery) CloseConnection();
            return connection;
        }
        void CloseConnection() override { bridges_.openConnection = 0; }
        size_t InterfaceAddresses(std::span<uint32_t> addresses) const override {
            if (addresses.empty()) return 0;
            addresses[0] = bridges_.interfaceAddress;
            return 1;
        }
        bool IsOnLocalSubnet(uint32_t address) const override {
            return (address & bridges_.subnetMask) ==
                   (bridges_.interfaceAddress & bridges_.subnetMask);
        }
        std::vector<ListeningInterface> ListeningInterfaces() const override {
            return {{bridges_.interfaceAddress, bridges_.subnetMask, "fake0", 0}};
        }

    private:
        FakeBridges& bridges_;
        uint32_t connectedTo_ = 0;
    };

    PacketReceivedListener* listener = nullptr;
    uint64_t connectionsMade = 0;
};

}  // namespace orvanel::test
