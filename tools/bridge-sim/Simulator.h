#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BootLoaderProcess.h"
#include "BridgeOptions.h"
#include "BusTraffic.h"
#include "transport/codec/CanFrame.h"
#include "Descriptor.h"
#include "RequestStream.h"
#include "SimulatedBridge.h"

namespace orvanel::bridgesim {

// Runs the simulated bridges in one event loop: heartbeats and the traffic of their buses on
// their timers, connections accepted and read, replies sent, each step logged but the
// traffic, which is only counted. A bridge with a boot loader goes silent on Reset while its
// boot loader runs, and sends heartbeats and traffic again once that has ended. Its
// descriptors are watched with epoll, so that a wake-up costs the same with hundreds of
// bridges as with one.
class Simulator {
public:
    // Opens every bridge's sockets and logs it ready; throws std::runtime_error when a socket
    // cannot be opened.
    explicit Simulator(const std::vector<BridgeOptions>& bridges);

    // Returns when stop becomes readable. Logs what each bridge has sent to the group then,
    // and whenever user (a signalfd) gives SIGUSR1; SIGUSR2 from it presses the buttons.
    void Run(const Descriptor& stop, const Descriptor& user);

private:
    using Clock = std::chrono::steady_clock;

    struct SentToGroup {
        uint64_t heartbeats = 0;
        uint64_t datagrams = 0;  // of bus frames
        uint64_t frames = 0;
        uint64_t unsent = 0;  // datagrams that could not go, heartbeats or bus frames
    };
    struct Bridge {
        SimulatedBridge state;
        std::string mac;
        Descriptor groupSocket;
        Descriptor listener;
        Clock::time_point nextHeartbeat;
        std::optional<BusTraffic> traffic;
        SentToGroup sent = {};
        std::unique_ptr<BootLoaderProcess> bootLoader = nullptr;  // while it runs
    };
    struct Connection {
        size_t bridge;
        Descriptor socket;
        uint32_t peer;
        RequestStream stream;
        bool headerSent = false;
    };
    struct PendingReply {
        Clock::time_point due;
        uint64_t connection;
        CanFrame frame;
    };

    // What a watched descriptor stands for: with a number, the bridge's index (Listener,
    // BootLoader) or the connection's.
    enum class Source : uint64_t { Stop, User, Listener, Connection, BootLoader };
    static constexpr int kSourceShift = 56;
    static constexpr uint64_t kNumberMask = (uint64_t{1} << kSourceShift) - 1;
    static constexpr int kMostEventsAtOnce = 64;

    void Watch(int descriptor, Source source, uint64_t number);
    void TakeUserSignal(const Descriptor& user);
    void SendDueHeartbeats(Clock::time_point now);
    void SendDueTraffic(Clock::time_point now);
    void LogSentToGroup() const;
    void SendDueReplies(Clock::time_point now);
    int WaitTimeout(Clock::time_point now) const;
    void Accept(size_t bridge);
    void Receive(uint64_t connection);
    void Reply(uint64_t connection, const CanFrame& frame);
    void Close(uint64_t connection);
    void Abort(uint64_t connection);
    void StartBootLoader(size_t index);
    void PressButtons();
    void EndBootLoader(size_t index);

    Descriptor watched_;  // epoll
    std::vector<Bridge> bridges_;
    std::map<uint64_t, Connection> connections_;
    uint64_t nextConnection_ = 0;
    std::vector<PendingReply> pendingReplies_;
};

}  // namespace orvanel::bridgesim
