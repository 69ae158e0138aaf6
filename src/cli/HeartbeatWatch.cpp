#include "cli/HeartbeatWatch.h"

#include <algorithm>
#include <memory>

#include "bridges/BridgeProtocol.h"
#include "platform/Ipv4.h"
#include "platform/PacketCapture.h"
#include "platform/WakeEvent.h"
#include "transport/GroupSocket.h"

namespace orvanel::cli {

namespace {

using Clock = std::chrono::steady_clock;

// The captures are emptied this often; the group sockets as their datagrams come.
constexpr std::chrono::milliseconds kCapturePeriod{50};
// A datagram that arrived at a device as the wait ended reaches the group sockets a moment
// later: they are read once more after this.
constexpr auto kSettle = std::chrono::milliseconds(20);
// The most datagrams read from one socket at a time, so that a flood on one cannot hold up
// the others.
constexpr int kMostReadAtOnce = 256;

// One device's sockets and capture, and what they took.
struct DeviceListener {
    std::vector<platform::Socket> sockets;
    std::unique_ptr<platform::PacketCapture> capture;
    DeviceHearing hearing;

    void ReadSockets() {
        uint8_t datagram[1500];
        for (platform::Socket& socket : sockets)
            for (int i = 0; i < kMostReadAtOnce; ++i) {
                const auto received = socket.ReceiveFrom(datagram, sizeof datagram);
                if (!received) break;
                ++hearing.heard[received->sender];
            }
    }
    void TakeCaptured() {
        for (const uint32_t sender : capture->TakeSenders()) ++hearing.arrived[sender];
    }
};

DeviceListener StartListening(const WatchedDevice& device, uint32_t group) {
    DeviceListener listener;
    for (const platform::InterfaceRow& row : device.addresses) {
        auto opened = OpenGroupSocket(group, kBridgePort, row.address, device.name);
        if (!opened) {
            listener.hearing.addresses.push_back({row, platform::LastSocketError(), 0});
            continue;
        }
        opened->socket.SetNonBlocking();
        listener.hearing.addresses.push_back({row, 0, opened->joinError});
        listener.sockets.push_back(std::move(opened->socket));
    }
    listener.capture = std::make_unique<platform::PacketCapture>(device.name, group, kBridgePort);
    listener.hearing.captureError = listener.capture->error();
    return listener;
}

}  // namespace

std::vector<DeviceHearing> ListenForHeartbeats(const std::vector<WatchedDevice>& devices,
                                               Clock::time_point deadline) {
    const uint32_t group = *platform::ParseIpv4(kGroupAddress);
    std::vector<DeviceListener> listeners;
    for (const WatchedDevice& device : devices) listeners.push_back(StartListening(device, group));
    std::vector<const platform::Socket*> sockets;
    for (const DeviceListener& listener : listeners)
        for (const platform::Socket& socket : listener.sockets) sockets.push_back(&socket);
    for (auto now = Clock::now(); now < deadline; now = Clock::now()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        platform::WaitReadable(sockets, std::min(left, kCapturePeriod));
        for (DeviceListener& listener : listeners) {
            listener.ReadSockets();
            listener.TakeCaptured();
        }
    }
    platform::WaitReadable(sockets, kSettle);
    std::vector<DeviceHearing> hearings;
    for (DeviceListener& listener : listeners) {
        listener.ReadSockets();
        hearings.push_back(std::move(listener.hearing));
    }
    return hearings;
}

}  // namespace orvanel::cli
