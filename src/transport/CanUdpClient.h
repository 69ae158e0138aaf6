#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "CanPacket.h"
#include "ManualResetEvent.h"
#include "PacketReceivedListener.h"
#include "SocketReader.h"

namespace orvanel {

// Where a peer was last heard from. Addresses in network byte order.
struct PeerEntry {
    uint32_t localInterfaceAddress;
    uint32_t peerAddress;
    uint64_t busId;
};

// The program's connection to the CAN-Ethernet bridges: one multicast UDP socket and one
// receive thread per usable local IPv4 interface. Received packets of the client's own bus
// family that it did not send itself go to one listener.
//
// Lock order: queueLock, then udpLock or tcpLock, then tableLock. tableLock is held only
// for short lookups and updates; listenerLock is held for each call into the listener.
class CanUdpClient {
public:
    // groupAddressText is dotted IPv4, port in host order. Packets are kept when
    // (packet busId & busIdMask) == (busId & busIdMask).
    CanUdpClient(const std::string& groupAddressText, int port, uint64_t busId,
                 int32_t multicastTtl, uint32_t multicastInterface, uint64_t busIdMask);

    // Opens what Open opens.
    virtual void Start();
    // Finds the local interfaces when none are known, then opens a socket and a receive
    // thread for each interface that has none. Throws IOException.
    virtual void Open();
    virtual void Close();
    // Closes every UDP socket, ends the receive threads and forgets the interfaces.
    virtual void CloseUdp();

    // Joins every receive thread, even one that outlived a Close.
    virtual ~CanUdpClient();
    CanUdpClient(const CanUdpClient&) = delete;
    CanUdpClient& operator=(const CanUdpClient&) = delete;

    uint64_t clientId() const { return clientId_; }
    uint64_t GetBusIdMask() const { return busIdMask_; }
    // Writes the interface addresses in table order, at most addresses.size() of them, and
    // returns how many it wrote.
    size_t GetInterfaceAddresses(std::span<uint32_t> addresses) const;
    bool IsOnLocalSubnet(uint32_t address) const;
    std::optional<PeerEntry> FindPeer(uint32_t address) const;
    void SetListener(PacketReceivedListener* listener);

private:
    struct InterfaceEntry {
        uint32_t subnetMask;
        std::string device;
        std::unique_ptr<SocketReader> reader;  // the socket and its receive thread; none until Open
    };

    void FindLocalInterfaces();
    void ReceiveDatagrams(uint32_t interfaceAddress, SocketReader& reader);
    bool PassesFilters(const CanPacket& packet) const;
    bool Deliver(std::vector<CanPacket>& packets, const SocketReader& reader);
    void StopReaders(std::vector<std::unique_ptr<SocketReader>> readers);
    void JoinFinishedLingering();

    mutable std::recursive_mutex udpLock;
    mutable std::recursive_mutex tcpLock;
    mutable std::recursive_mutex listenerLock;
    mutable std::recursive_mutex queueLock;
    mutable std::recursive_mutex tableLock;
    platform::ManualResetEvent threadStarted;
    // Key: address in network byte order, ordered as an unsigned 32-bit number.
    std::map<uint32_t, InterfaceEntry> interfaces;
    uint32_t groupAddress;
    uint16_t groupPort;
    uint64_t busId;
    int32_t multicastTtl;
    uint64_t clientId_;
    uint32_t multicastInterface;
    uint64_t busIdMask_;
    std::map<uint32_t, PeerEntry> peers;
    PacketReceivedListener* listener = nullptr;
    // Readers whose thread was still busy (in the listener) when its socket was closed;
    // joined once finished, at the latest by the destructor.
    std::vector<std::unique_ptr<SocketReader>> lingering;
};

}  // namespace orvanel
