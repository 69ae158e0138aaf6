#pragma once

// What the boot loader server's network tests share: a view that records what the server
// shows, the real sockets with a tap, requests as a boot loader sends them, and a PC linked
// to a bridge in its boot loader.

#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bridges/BridgeEntry.h"
#include "loader/BootLoaderServer.h"
#include "platform/Ipv4.h"
#include "support/NetLab.h"
#include "support/TemporaryFolder.h"
#include "support/UdpPeer.h"
#include "upgrade/SocketWatch.h"
#include "upgrade/UdpServerSockets.h"

namespace orvanel::test {

const uint32_t kPcAddress = *platform::ParseIpv4("198.51.100.1");
const uint32_t kTemporaryAddress = *platform::ParseIpv4("198.51.100.50");
const uint32_t kBroadcast = *platform::ParseIpv4("255.255.255.255");

// Every call, in order: "status TEXT", "range N", "position N", "caption TEXT", "passed over
// MAC".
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
    void PassedOver(uint64_t hardwareAddress) override {
        events.push_back("passed over " + MacText(hardwareAddress));
    }

    std::vector<std::string> events;
    std::string status;
};

using Clock = BootLoaderServer::Clock;

// The real sockets; the test also sees how many datagrams the server has taken, which
// BOOTP sockets (descriptors) it opened, how many BOOTP replies it sent and the number of
// each DATA block it sent.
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
        if (port == 13633) dataBlocks.push_back(datagram[2] << 8 | datagram[3]);
        return UdpServerSockets::SendTo(socket, datagram, address, port);
    }

    std::vector<int> bootpSockets;
    size_t taken = 0;
    size_t bootReplies = 0;
    std::vector<int> dataBlocks;
};

// The sockets the server watches, as the loader window's event loop would.
class WatchedSockets : public SocketWatch {
public:
    void Watch(int socket) override { watched.insert(socket); }
    void Unwatch(int socket) override { watched.erase(socket); }

    std::set<int> watched;
};

// One pass of the window's event loop over the server's sockets: waits up to `wait` for a
// datagram on a watched socket, then hands each socket that holds one to the server, unless
// the server stopped watching it meanwhile. The server is the window's BootLoaderServer or
// the UpgradeServer of several boot loaders.
template <class Server>
void HandArrivals(Server& server, const WatchedSockets& watch, Clock::time_point now,
                  std::chrono::milliseconds wait) {
    std::vector<pollfd> entries;
    for (const int socket : watch.watched) entries.push_back({socket, POLLIN, 0});
    if (poll(entries.data(), entries.size(), static_cast<int>(wait.count())) <= 0) return;
    for (const pollfd& entry : entries)
        if ((entry.revents & POLLIN) && watch.watched.contains(entry.fd))
            server.OnReadable(entry.fd, now);
}

// Hands the server its datagrams as they arrive, all at the time `now`, without a tick, until
// the condition holds; false when it did not within the bound.
template <class Server>
bool ArriveUntil(Server& server, const WatchedSockets& watch, Clock::time_point now,
                 const std::function<bool()>& condition,
                 std::chrono::milliseconds bound = std::chrono::seconds(5)) {
    const auto deadline = Clock::now() + bound;
    while (Clock::now() < deadline) {
        HandArrivals(server, watch, now, std::chrono::milliseconds(10));
        if (condition()) return true;
    }
    return false;
}

// The loader window's event loop in real time: the datagrams as they arrive and the 20 ms
// tick, until the condition holds; false when it did not within the bound.
template <class Server>
bool RunUntil(Server& server, const WatchedSockets& watch, const std::function<bool()>& condition,
              std::chrono::milliseconds bound = std::chrono::seconds(5)) {
    constexpr std::chrono::milliseconds kTick(20);
    const auto deadline = Clock::now() + bound;
    auto nextTick = Clock::now() + kTick;
    while (Clock::now() < deadline) {
        const auto untilTick =
            std::chrono::ceil<std::chrono::milliseconds>(nextTick - Clock::now());
        HandArrivals(server, watch, Clock::now(),
                     std::max(untilTick, std::chrono::milliseconds(0)));
        if (Clock::now() >= nextTick) {
            server.OnTick(Clock::now());
            nextTick += kTick;
        }
        if (condition()) return true;
    }
    return false;
}

using Bytes = std::vector<uint8_t>;

// Bytes that differ from block to block and within a block.
inline Bytes Image(size_t length) {
    Bytes bytes(length);
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 512);
    return bytes;
}

// A boot loader's 300-byte request with its own transaction id; every field the reply keeps
// holds bytes of its own, so that a changed byte shows. Its hardware address is given as a
// bridge's MAC is numbered (the octet sent first in the lowest byte), or made of those bytes.
inline Bytes BootRequest(uint8_t xid, std::optional<uint64_t> hardwareAddress = std::nullopt) {
    Bytes request(300);
    for (size_t i = 0; i < request.size(); ++i) request[i] = static_cast<uint8_t>(i * 13 + xid);
    request[0] = 1;  // BOOTREQUEST
    if (hardwareAddress)
        for (size_t i = 0; i < 6; ++i) request[28 + i] = static_cast<uint8_t>(*hardwareAddress >> (8 * i));
    const std::string serverName = "stellaris";
    std::fill(request.begin() + 44, request.begin() + 108, 0);
    std::copy(serverName.begin(), serverName.end(), request.begin() + 44);
    return request;
}

// The datagram as a bridge's TFTP client sends it.
inline Bytes Tftp(std::initializer_list<uint8_t> opcode, const std::string& rest = "") {
    Bytes bytes(opcode.size() + rest.size());
    std::copy(rest.begin(), rest.end(), std::copy(opcode.begin(), opcode.end(), bytes.begin()));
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

// True when a socket without SO_REUSEADDR can take the port, that is when no socket of the
// server holds it any more.
inline bool PortFree(uint32_t address, uint16_t port, const std::string& device = "") {
    platform::Socket probe = platform::Socket::Udp();
    return (device.empty() || probe.BindToDevice(device)) && probe.Bind(address, port);
}

// A PC whose link leads to bridges in their boot loader; their end has no address until they
// take the one offered:
//   pc 198.51.100.1/24 -- loader (none; 198.51.100.50/24 once taken)
// The test thread stays in the PC's namespace, where the server opens its sockets.
struct LinkToBootLoaders {
    NetLab lab;
    NetNamespace& pc = lab.AddHost();
    NetNamespace& loader = lab.AddHost();
    std::pair<std::string, std::string> link = [this] {
        const auto ends = lab.Link(pc, "198.51.100.1/24", loader, "");
        lab.WaitForCarriers();
        return ends;
    }();
    ScopedNetns inPc{pc};
};

// The window's server in a PC whose link leads to a bridge in its boot loader.
class LoaderLink : public testing::Test, protected LinkToBootLoaders {
protected:
    // Hands the server its datagrams at the test's time `now`; no tick.
    bool ArriveUntil(const std::function<bool()>& condition) {
        return test::ArriveUntil(server, watch, now, condition);
    }
    // Until the server has taken one more datagram than it had.
    bool ArriveUntilTaken() {
        const size_t before = sockets.taken;
        return ArriveUntil([&] { return sockets.taken > before; });
    }
    bool ArriveUntilState(LoaderState state) {
        return ArriveUntil([&] { return server.state() == state; });
    }

    int Start(const Bytes& image, std::optional<uint64_t> bridgeMac = std::nullopt) {
        const uint32_t interfaces[] = {kPcAddress};
        return server.StartServer(folder.Write("image.kbf", image), kTemporaryAddress, interfaces,
                                  bridgeMac);
    }
    // The boot loader's request answered; the reply as the boot loader received it.
    std::optional<UdpPeer::Datagram> Offer(uint8_t xid = 1,
                                           std::optional<uint64_t> hardwareAddress = std::nullopt) {
        EXPECT_TRUE(bootLoader.SendTo(BootRequest(xid, hardwareAddress), kBroadcast, 67));
        EXPECT_TRUE(ArriveUntilState(WaitingForRrq));
        return bootLoader.Receive();
    }
    // The boot loader takes the offered address on its link.
    void TakeOfferedAddress() { loader.Ip("addr add 198.51.100.50/24 dev " + link.second); }

    TemporaryFolder folder;
    TappedSockets sockets;
    RecordingView view;
    WatchedSockets watch;
    BootLoaderServer server{sockets, view, watch};
    // The time the server is told; a test moves it on to bring the server's time-outs.
    Clock::time_point now = Clock::now();
    // The boot loader's BOOTP client: no address, port 68, broadcasts on its link.
    UdpPeer bootLoader{loader, 0, 68, link.second};
};

}  // namespace orvanel::test
