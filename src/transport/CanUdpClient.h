#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "transport/codec/CanPacket.h"
#include "transport/codec/DatagramCodec.h"
#include "platform/ManualResetEvent.h"
#include "transport/LocalInterfaces.h"
#include "transport/PacketFilter.h"
#include "transport/PacketReceivedListener.h"
#include "transport/SocketReader.h"

namespace orvanel {

// Sent ahead of the first message of a TCP connection: the low half first, each half
// big-endian.
struct ConnectionTag {
    uint32_t low;
    uint32_t high;
};

// Where a peer was last heard from. Addresses in network byte order.
struct PeerEntry {
    uint32_t localInterfaceAddress;
    uint32_t peerAddress;
    uint64_t busId;
};

// The program's connection to the CAN-Ethernet bridges: one multicast UDP socket and one
// receive thread per usable local IPv4 interface, and at most one TCP connection to a bridge
// with a receive thread of its own. Received packets of the client's own bus family that it
// did not send itself go to one listener. Frames are queued and sent together over the TCP
// connection; without one, a queue that would outgrow a datagram goes to the group on every
// interface.
//
// Lock order: queueLock_, then udpLock_ or tcpLock_, then tableLock_. tableLock_ is held only
// for short lookups and updates; listenerLock_ is held for each call into the listener.
class CanUdpClient {
public:
    // groupAddressText is dotted IPv4, port in host order. Packets are kept when
    // (packet busId & busIdMask) == (busId & busIdMask).
    CanUdpClient(const std::string& groupAddressText, int port, uint64_t busId,
                 int32_t multicastTtl, uint32_t multicastInterface, uint64_t busIdMask);

    // Finds the local interfaces when none are known, then opens a socket and a receive
    // thread for each interface that has none. Throws IOException.
    void Open();
    // Connects to a bridge heard on the group, from the interface that heard it, at the
    // client's port. An open connection stays as it is, whatever its destination. Returns
    // the open connection's number, which the packets it brings carry: connections are
    // numbered from 1 in the order they were made. Throws IOException.
    uint64_t ConnectTcp(uint32_t address, ConnectionTag connectionTag);
    // Appends a copy of the frame to the send queue; false when it was not queued. Without a
    // TCP connection a full datagram's worth of frames is first sent to the group on every
    // interface.
    bool QueueFrame(const CanFrame& frame);
    // Sends the whole queue as one message over the TCP connection, with the bus identifier
    // last heard from address, and empties it; a failure (IOException) leaves the queue as it
    // was. Every frame goes as the kind given.
    void FlushTo(uint32_t address, FrameKind kind);
    void Close();
    // Closes every UDP socket, ends the receive threads and forgets the interfaces.
    void CloseUdp();
    void CloseTcp();

    // Joins every receive thread, even one that outlived a Close.
    ~CanUdpClient();
    CanUdpClient(const CanUdpClient&) = delete;
    CanUdpClient& operator=(const CanUdpClient&) = delete;

    uint64_t clientId() const { return clientId_; }
    // Writes the interface addresses in table order, at most addresses.size() of them, and
    // returns how many it wrote.
    size_t GetInterfaceAddresses(std::span<uint32_t> addresses) const;
    bool IsOnLocalSubnet(uint32_t address) const;
    // The interfaces with a socket, in table order.
    std::vector<ListeningInterface> ListeningInterfaces() const;
    std::optional<PeerEntry> FindPeer(uint32_t address) const;
    void SetListener(PacketReceivedListener* listener);
    // Forgets every queued frame, so that what a failed flush left behind never goes out
    // ahead of a later message, perhaps to another bridge.
    void DiscardQueue();

private:
    struct InterfaceEntry {
        uint32_t subnetMask;
        std::string device;
        std::unique_ptr<SocketReader> reader;  // the socket and its receive thread; none until Open
        int joinError;                         // the error of joining the group there; 0 for none
    };

    void FindLocalInterfaces();
    void ReceiveDatagrams(uint32_t interfaceAddress, SocketReader& reader);
    void ReceiveStream(SocketReader& reader, uint64_t connection);
    bool Deliver(std::vector<CanPacket>& packets, const SocketReader& reader);
    // Sends the whole queue as one datagram of bus frames to the group on every interface and
    // empties it; a failure (IOException) leaves the queue as it was.
    void FlushUdp();
    void SendToAllInterfaces(const std::vector<uint8_t>& bytes);
    void SendTcp(const std::vector<uint8_t>& bytes);
    bool IsTcpConnected() const;
    void StopReaders(std::vector<std::unique_ptr<SocketReader>> readers);
    void JoinFinishedLingering();

    mutable std::recursive_mutex udpLock_;
    mutable std::recursive_mutex tcpLock_;
    mutable std::recursive_mutex listenerLock_;
    mutable std::recursive_mutex queueLock_;
    mutable std::recursive_mutex tableLock_;
    platform::ManualResetEvent threadStarted_;
    // Key: address in network byte order, ordered as an unsigned 32-bit number.
    std::map<uint32_t, InterfaceEntry> interfaces_;
    uint32_t groupAddress_;
    uint16_t groupPort_;
    uint64_t busId_;
    int32_t multicastTtl_;
    uint64_t clientId_;
    uint32_t multicastInterface_;
    // The receive filter, with busIdMask.
    PacketFilter filter_;
    std::map<uint32_t, PeerEntry> peers_;
    std::vector<CanFrame> sendQueue_;
    // The next TCP message carries the connection tag and the datagram header.
    bool tcpPrefixPending_ = false;
    ConnectionTag connectionTag_{};
    // The TCP socket and its receive thread; none when unconnected.
    std::unique_ptr<SocketReader> tcpConnection_;
    // The number of the last connection made.
    uint64_t tcpConnectionNumber_ = 0;
    PacketReceivedListener* listener_ = nullptr;
    // Readers whose thread was still busy (in the listener) when its socket was closed;
    // joined once finished, at the latest by the destructor.
    std::vector<std::unique_ptr<SocketReader>> lingering_;
};

}  // namespace orvanel
