#pragma once

// What the boot loader server's network tests share: a view that records what the server
// shows, the real sockets with a tap, requests as a boot loader sends them, and a PC linked
// to a bridge in its boot loader.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "loader/BootLoaderServer.h"
#include "platform/Ipv4.h"
#include "support/NetLab.h"
#include "support/TemporaryFolder.h"
#include "support/UdpPeer.h"
#include "loader/UdpServerSockets.h"

namespace orvanel::test {

const uint32_t kPcAddress = *platform::ParseIpv4("198.51.100.1");
const uint32_t kTemporaryAddress = *platform::ParseIpv4("198.51.100.50");
const uint32_t kBroadcast = *platform::ParseIpv4("255.255.255.255");

// Every call, in order: "status TEXT", "range N", "position N", "caption TEXT".
class RecordingView : public LoaderView {
public:
    void ShowStatus(const std::string& text) override {
        events.push_back("status " + text);
        status = text;
    }
    void SetProgressRange(int32_t maximum) override {
        events.push_back("range " + std::to_string(maximum));
    }
    void SetProgressPosition(int32_t position) override {
        events.push_back("position " + std::to_string(position));
    }
    void SetLoadCaption(const std::string& caption) override {
        events.push_back("caption " + caption);
    }

    std::vector<std::string> events;
    std::string status;
};

// The real sockets; the test also sees how many datagrams the server has taken, which
// BOOTP sockets (descriptors) it opened and how many BOOTP replies it sent.
class TappedSockets : public UdpServerSockets {
public:
    int OpenBootpSocket(uint32_t interfaceAddress) override {
        const int socket = UdpServerSockets::OpenBootpSocket(interfaceAddress);
        if (socket >= 0) bootpSockets.push_back(socket);
        return socket;
    }
    Received Receive(int socket, std::span<uint8_t> buffer) override {
        const Received received = UdpServerSockets::Receive(socket, buffer);
        if (received.length > 0) ++taken;
        return received;
    }
    long SendTo(int socket, std::span<const uint8_t> datagram, uint32_t address,
                uint16_t port) override {
        if (port == 68) ++bootReplies;
        return UdpServerSockets::SendTo(socket, datagram, address, port);
    }

    std::vector<int> bootpSockets;
    size_t taken = 0;
    size_t bootReplies = 0;
};

using Bytes = std::vector<uint8_t>;

// Bytes that differ from block to block and within a block.
inline Bytes Image(size_t length) {
    Bytes bytes(length);
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 512);
    return bytes;
}

// A boot loader's 300-byte request with its own transaction id; every field the reply keeps
// holds bytes of its own, so that a changed byte shows.
inline Bytes BootRequest(uint8_t xid) {
    Bytes request(300);
    for (size_t i = 0; i < request.size(); ++i) request[i] = static_cast<uint8_t>(i * 13 + xid);
    request[0] = 1;  // BOOTREQUEST
    const std::string serverName = "stellaris";
    std::fill(request.begin() + 44, request.begin() + 108, 0);
    std::copy(serverName.begin(), serverName.end(), request.begin() + 44);
    return request;
}

// The datagram as a bridge's TFTP client sends it.
inline Bytes Tftp(std::initializer_list<uint8_t> opcode, const std::string& rest = "") {
    Bytes bytes(opcode);
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    return bytes;
}
inline Bytes ReadRequest() {
    return Tftp({0, 1}, std::string("firmware.bin\0octet\0", 19));
}
inline Bytes Ack(int block) {
    return {0, 4, static_cast<uint8_t>(block >> 8), static_cast<uint8_t>(block)};
}
inline Bytes Data(int block, const Bytes& image) {
    const size_t offset = static_cast<size_t>(block - 1) * 512;
    const size_t length = std::min<size_t>(512, image.size() - offset);
    Bytes data(4 + length);
    data[1] = 3;
    data[2] = static_cast<uint8_t>(block >> 8);
    data[3] = static_cast<uint8_t>(block);
    std::copy_n(image.begin() + static_cast<long>(offset), length, data.begin() + 4);
    return data;
}

// Ticks the server as the loader window's timer does, until the condition holds; false when
// it did not within the bound.
inline bool TickUntil(BootLoaderServer& server, const std::function<bool()>& condition,
                      std::chrono::milliseconds bound = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline) {
        server.OnTick();
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// True when a socket without SO_REUSEADDR can take the port, that is when no socket of the
// server holds it any more.
inline bool PortFree(uint32_t address, uint16_t port, const std::string& device = "") {
    platform::Socket probe = platform::Socket::Udp();
    return (device.empty() || probe.BindToDevice(device)) && probe.Bind(address, port);
}

// The server in a PC whose link leads to a bridge in its boot loader; the bridge's end has
// no address until it takes the one offered:
//   pc 198.51.100.1/24 -- loader (none; 198.51.100.50/24 once taken)
// The test thread stays in the PC's namespace, where the server opens its sockets.
class LoaderLink : public testing::Test {
protected:
    bool TickUntil(const std::function<bool()>& condition,
                   std::chrono::milliseconds bound = std::chrono::seconds(5)) {
        return test::TickUntil(server, condition, bound);
    }
    // Ticks until the server has taken one more datagram than it had.
    bool TickUntilTaken() {
        const size_t before = sockets.taken;
        return TickUntil([&] { return sockets.taken > before; });
    }
    bool TickUntilState(LoaderState state,
                        std::chrono::milliseconds bound = std::chrono::seconds(5)) {
        return TickUntil([&] { return server.state() == state; }, bound);
    }

    int Start(const Bytes& image) {
        const uint32_t interfaces[] = {kPcAddress};
        return server.StartServer(folder.Write("image.kbf", image), kTemporaryAddress, interfaces);
    }
    // The boot loader's request answered; the reply as the boot loader received it.
    std::optional<UdpPeer::Datagram> Offer(uint8_t xid = 1) {
        EXPECT_TRUE(bootLoader.SendTo(BootRequest(xid), kBroadcast, 67));
        EXPECT_TRUE(TickUntilState(WaitingForRrq));
        return bootLoader.Receive();
    }
    // The boot loader takes the offered address on its link.
    void TakeOfferedAddress() { loader.Ip("addr add 198.51.100.50/24 dev " + link.second); }

    std::pair<std::string, std::string> MakeLink() {
        const auto ends = lab.Link(pc, "198.51.100.1/24", loader, "");
        lab.WaitForCarriers();
        return ends;
    }

    NetLab lab;
    NetNamespace& pc = lab.AddHost();
    NetNamespace& loader = lab.AddHost();
    std::pair<std::string, std::string> link = MakeLink();
    ScopedNetns inPc{pc};
    TemporaryFolder folder;
    TappedSockets sockets;
    RecordingView view;
    BootLoaderServer server{sockets, view};
    // The boot loader's BOOTP client: no address, port 68, broadcasts on its link.
    UdpPeer bootLoader{loader, 0, 68, link.second};
};

}  // namespace orvanel::test
