#include "transport/CanUdpClient.h"
#include "transport/codec/DatagramCodec.h"
#include "transport/TcpStreamDecoder.h"

namespace orvanel {

void CanUdpClient::ReceiveDatagrams(uint32_t interfaceAddress, SocketReader& reader) {
    threadStarted_.Set();
    uint8_t buffer[kMaxDatagramSize];
    while (reader.WaitReadable()) {
        while (!reader.stopping()) {
            const auto datagram = reader.socket().ReceiveFrom(buffer, sizeof buffer);
            if (!datagram) break;
            if (datagram->length > kMaxDatagramSize || datagram->sender == 0) continue;
            auto packets = DecodeDatagram(buffer, datagram->length, true, 0, 0);
            if (packets.empty()) continue;
            {
                // Every sender is recorded, the client itself and other bus families too.
                std::lock_guard table(tableLock_);
                peers_[datagram->sender] = {interfaceAddress, datagram->sender, packets[0].busId()};
            }
            filter_.DropUnwanted(packets);
            for (auto& packet : packets) {
                packet.SetSenderAddress(datagram->sender);
                packet.SetPort(groupPort_);
                packet.SetInterfaceAddress(interfaceAddress);
            }
            if (!Deliver(packets, reader)) return;
        }
    }
}

void CanUdpClient::ReceiveStream(SocketReader& reader, uint64_t connection) {
    TcpStreamDecoder decoder(filter_);
    uint8_t buffer[kMaxDatagramSize];
    while (reader.WaitReadable()) {
        const long count = reader.socket().Receive(buffer, sizeof buffer);
        if (count == 0) return;  // the peer closed the connection
        if (count < 0) {
            if (platform::IsNothingWaiting(platform::LastSocketError())) continue;
            return;
        }
        auto packets = decoder.Read(buffer, static_cast<size_t>(count));
        for (auto& packet : packets) packet.SetConnection(connection);
        if (!Deliver(packets, reader)) return;
    }
}

// One hold of listenerLock_ covers a read's packets, so they reach the listener together and
// in wire order. A reader stopped meanwhile (its owner closed it while the listener held
// the thread up) delivers nothing more.
bool CanUdpClient::Deliver(std::vector<CanPacket>& packets, const SocketReader& reader) {
    std::lock_guard guard(listenerLock_);
    for (auto& packet : packets) {
        if (reader.stopping()) return false;
        if (listener_) listener_->OnPacketReceived(&packet);
    }
    return true;
}

}  // namespace orvanel
