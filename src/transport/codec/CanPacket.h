#pragma once

#include "transport/codec/CanFrame.h"

namespace orvanel {

// A received CAN frame with the context of the datagram or connection it came in. Addresses
// are IPv4 in network byte order; port is the receiving client's own port in host order.
class CanPacket : public CanFrame {
public:
    CanPacket(uint32_t identifier, bool extended, bool remote, unsigned length, uint64_t dataWord,
              bool bridgeMessage, uint64_t busId, uint64_t clientId)
        : CanFrame(identifier, extended, remote, length, dataWord),
          bridgeMessage_(bridgeMessage),
          busId_(busId),
          clientId_(clientId) {}

    bool bridgeMessage() const { return bridgeMessage_; }
    uint64_t busId() const { return busId_; }
    uint64_t clientId() const { return clientId_; }
    uint32_t senderAddress() const { return senderAddress_; }
    int32_t port() const { return port_; }
    uint32_t interfaceAddress() const { return interfaceAddress_; }
    // The number its client gave the TCP connection that brought it; 0 for a datagram.
    uint64_t connection() const { return connection_; }

    void SetSenderAddress(uint32_t address) { senderAddress_ = address; }
    void SetPort(int32_t port) { port_ = port; }
    void SetInterfaceAddress(uint32_t address) { interfaceAddress_ = address; }
    void SetConnection(uint64_t connection) { connection_ = connection; }

private:
    bool bridgeMessage_;
    uint64_t busId_;
    uint64_t clientId_;
    uint32_t senderAddress_ = 0;
    int32_t port_ = 0;
    uint32_t interfaceAddress_ = 0;
    uint64_t connection_ = 0;
};

}  // namespace orvanel
