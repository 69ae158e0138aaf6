#include <cstdio>

#include "transport/CanUdpClient.h"
#include "transport/codec/DatagramCodec.h"
#include "transport/IOException.h"
#include "platform/Ipv4.h"

namespace orvanel {

namespace {

// connect() to an absent host would otherwise block the caller for about two minutes.
constexpr auto kConnectTimeout = std::chrono::seconds(2);
// A bridge that stops reading must not hold a blocking send for ever.
constexpr auto kSendTimeout = std::chrono::seconds(2);

std::string WithErrorCode(const char* text) {
    return std::string(text) + "\r\nError: " + std::to_string(platform::LastSocketError());
}

void PutBigEndian32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

}  // namespace

void CanUdpClient::SendToAllInterfaces(const std::vector<uint8_t>& bytes) {
    std::lock_guard udp(udpLock_);
    if (interfaces_.empty()) throw IOException("Send failed: CanUdpClient is not open");
    size_t withoutSocket = 0;
    for (auto& [address, entry] : interfaces_) {
        if (!entry.reader) {
            ++withoutSocket;
            continue;
        }
        const long sent =
            entry.reader->socket().SendTo(bytes.data(), bytes.size(), groupAddress_, groupPort_);
        if (sent != static_cast<long>(bytes.size()))
            throw IOException("Send failed on at least one interface");
    }
    if (withoutSocket == interfaces_.size())
        throw IOException("Send failed: all sockets were invalid");
}

void CanUdpClient::SendTcp(const std::vector<uint8_t>& bytes) {
    std::lock_guard tcp(tcpLock_);
    if (!IsTcpConnected()) throw IOException("Unable to send CAN packets: TCP is not open");
    // A failed send call counts as a short one. Part of the message may be on the wire, so
    // the bridge would read whatever follows out of frame: the connection goes, and the next
    // message goes on a new one with its own tag and header.
    const long sent = tcpConnection_->socket().Send(bytes.data(), bytes.size());
    if (sent != static_cast<long>(bytes.size())) {
        CloseTcp();
        throw IOException("Sending failed");
    }
}

bool CanUdpClient::QueueFrame(const CanFrame& frame) {
    std::lock_guard queue(queueLock_);
    try {
        if (sendQueue_.size() >= kMaxFramesPerDatagram && !IsTcpConnected()) FlushUdp();
        // Built anew from its fields, so the frame check runs again.
        sendQueue_.emplace_back(frame.identifier(), frame.extended(), frame.remote(),
                                frame.length(), frame.dataWord());
        return true;
    } catch (...) {
        return false;
    }
}

void CanUdpClient::FlushUdp() {
    std::lock_guard queue(queueLock_);
    std::lock_guard udp(udpLock_);
    SendToAllInterfaces(EncodeFrames(sendQueue_, busId_, clientId_, true, FrameKind::Bus));
    sendQueue_.clear();
}

// The first message of a connection is the tag, the header and the frames; every later
// one is the frames alone. The queue and the prefix mark change only once the bytes left.
void CanUdpClient::FlushTo(uint32_t address, FrameKind kind) {
    std::lock_guard queue(queueLock_);
    std::lock_guard tcp(tcpLock_);
    std::optional<PeerEntry> peer;
    {
        std::lock_guard table(tableLock_);
        if (peers_.empty()) throw IOException("No addresses mapped");
        peer = FindPeer(address);
    }
    if (!peer) throw IOException("Address not found in map");
    const auto frames = EncodeFrames(sendQueue_, peer->busId, clientId_, tcpPrefixPending_, kind);
    std::vector<uint8_t> message;
    if (tcpPrefixPending_) {
        PutBigEndian32(message, connectionTag_.low);
        PutBigEndian32(message, connectionTag_.high);
    }
    message.insert(message.end(), frames.begin(), frames.end());
    SendTcp(message);
    sendQueue_.clear();
    tcpPrefixPending_ = false;
}

void CanUdpClient::DiscardQueue() {
    std::lock_guard queue(queueLock_);
    sendQueue_.clear();
}

// A connection whose receive thread has ended, because the bridge closed it or it failed,
// counts as closed.
bool CanUdpClient::IsTcpConnected() const {
    std::lock_guard tcp(tcpLock_);
    return tcpConnection_ && !tcpConnection_->finished();
}

uint64_t CanUdpClient::ConnectTcp(uint32_t address, ConnectionTag tag) {
    std::lock_guard tcp(tcpLock_);
    JoinFinishedLingering();
    if (IsTcpConnected()) return tcpConnectionNumber_;
    CloseTcp();  // what is left of a connection that the bridge closed

    platform::Socket socket = platform::Socket::Tcp();
    if (!socket.valid()) throw IOException(WithErrorCode("Unable to create socket"));
    const auto peer = FindPeer(address);
    if (!peer) throw IOException("Could not find local interface to destination");
    if (!socket.Bind(peer->localInterfaceAddress, 0)) {
        const auto o = platform::Ipv4Octets(peer->localInterfaceAddress);
        char text[64];
        std::snprintf(text, sizeof text, "Could not bind to interface: %d.%d.%d.%d", o[0], o[1],
                      o[2], o[3]);
        throw IOException(WithErrorCode(text));
    }
    if (!socket.Connect(address, groupPort_, kConnectTimeout))
        throw IOException(WithErrorCode("TCP Connect Error"));
    socket.SetSendTimeout(kSendTimeout);

    tcpPrefixPending_ = true;
    connectionTag_ = tag;
    const uint64_t number = tcpConnectionNumber_ + 1;
    try {
        tcpConnection_ = std::make_unique<SocketReader>(
            std::move(socket),
            [this, number](SocketReader& reader) { ReceiveStream(reader, number); });
    } catch (const std::system_error& e) {
        // Without its receive thread the connection is of no use: it is closed, and the
        // caller learns that it failed.
        tcpPrefixPending_ = false;
        throw IOException("TCP Connect Error\r\nError: " + std::to_string(e.code().value()));
    }
    return tcpConnectionNumber_ = number;
}

void CanUdpClient::CloseTcp() {
    std::lock_guard tcp(tcpLock_);
    if (!tcpConnection_) return;
    tcpConnection_->socket().ShutdownSend();
    std::vector<std::unique_ptr<SocketReader>> readers;
    readers.push_back(std::move(tcpConnection_));
    StopReaders(std::move(readers));
}

}  // namespace orvanel
