#pragma once

#include "transport/codec/CanPacket.h"

namespace orvanel {

// Receives the packets of a CanUdpClient. Calls come from the client's receive threads, one
// at a time; the packet is valid only during the call.
class PacketReceivedListener {
public:
    virtual void OnPacketReceived(CanPacket* packet) = 0;

protected:
    ~PacketReceivedListener() = default;
};

}  // namespace orvanel
