#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "bridges/ConfigCommand.h"
#include "transport/LocalInterfaces.h"
#include "transport/PacketReceivedListener.h"

namespace orvanel {

// The bridge core's way to the bridges: heartbeats from the group in, requests out over a
// connection to one bridge at a time, replies back over it. Packets reach the listener on
// the link's own threads; the link is closed by destroying it.
class BridgeLink {
public:
    virtual ~BridgeLink() = default;

    // Starts hearing the group on every local interface. Throws IOException.
    virtual void Open() = 0;
    // Sends the request to the bridge at this address (network byte order) over a connection
    // to it; an open connection to another bridge is closed first. A query's connection stays
    // open for the reply, any other request's closes. Returns the number of the connection,
    // which the packets it brings carry. Throws IOException; nothing of a failed request
    // goes out later.
    virtual uint64_t Send(uint32_t address, const ConfigRequest& request) = 0;
    virtual void CloseConnection() = 0;

    // The local interface addresses in table order, at most addresses.size() of them; returns
    // how many it wrote.
    virtual size_t InterfaceAddresses(std::span<uint32_t> addresses) const = 0;
    // Whether the address lies in the subnet of a local interface.
    virtual bool IsOnLocalSubnet(uint32_t address) const = 0;
    // The local interfaces the group is heard on, in table order.
    virtual std::vector<ListeningInterface> ListeningInterfaces() const = 0;
};

// Makes a link, not yet open, that delivers to the listener.
using BridgeLinkFactory = std::function<std::unique_ptr<BridgeLink>(PacketReceivedListener&)>;

}  // namespace orvanel
