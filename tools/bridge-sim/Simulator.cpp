#include "Simulator.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>

#include "BridgeSockets.h"
#include "EventLog.h"
#include "platform/Ipv4.h"
#include "MacAddress.h"

namespace orvanel::bridgesim {

// The first heartbeats are spread over a period, as those of bridges switched on one by one
// are: sent all at once, hundreds of them would arrive as one burst.
Simulator::Simulator(const std::vector<BridgeOptions>& bridges) {
    const Clock::time_point now = Clock::now();
    for (size_t i = 0; i < bridges.size(); ++i) {
        const BridgeOptions& options = bridges[i];
        const Clock::time_point firstHeartbeat =
            now + Clock::duration(options.period) * static_cast<Clock::rep>(i) /
                      static_cast<Clock::rep>(bridges.size());
        std::optional<BusTraffic> traffic;
        if (options.traffic > 0) traffic.emplace(options.traffic, now);
        bridges_.push_back({SimulatedBridge(options), FormatMac(options.mac),
                            OpenGroupSocket(options.address), OpenListener(options.address),
                            firstHeartbeat, traffic});
        LogLine("ready " + bridges_.back().mac + " " + platform::FormatIpv4(options.address));
    }
}

void Simulator::Run(const Descriptor& stop, const Descriptor& user) {
    constexpr size_t kFirstListener = 2;  // after stop and user
    for (;;) {
        const Clock::time_point now = Clock::now();
        SendDueHeartbeats(now);
        SendDueTraffic(now);
        SendDueReplies(now);

        std::vector<pollfd> fds{{stop.get(), POLLIN, 0}, {user.get(), POLLIN, 0}};
        for (const Bridge& bridge : bridges_) fds.push_back({bridge.listener.get(), POLLIN, 0});
        std::vector<uint64_t> ids;
        for (const auto& [id, connection] : connections_) {
            fds.push_back({connection.socket.get(), POLLIN, 0});
            ids.push_back(id);
        }
        std::vector<Bridge*> booting;
        for (Bridge& bridge : bridges_) {
            if (!bridge.bootLoader) continue;
            fds.push_back({bridge.bootLoader->ended().get(), POLLIN, 0});
            booting.push_back(&bridge);
        }
        if (poll(fds.data(), fds.size(), PollTimeout(Clock::now())) < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
        }
        if (fds[0].revents != 0) return LogSentToGroup();
        if (fds[1].revents != 0) {
            signalfd_siginfo signal;
            if (read(user.get(), &signal, sizeof signal) == sizeof signal) {
                if (signal.ssi_signo == SIGUSR1) LogSentToGroup();
                if (signal.ssi_signo == SIGUSR2) PressButtons();
            }
        }
        for (size_t i = 0; i < bridges_.size(); ++i)
            if (fds[kFirstListener + i].revents != 0) Accept(i);
        const size_t firstConnection = kFirstListener + bridges_.size();
        for (size_t i = 0; i < ids.size(); ++i)
            if (fds[firstConnection + i].revents != 0) Receive(ids[i]);
        const size_t firstBootLoader = firstConnection + ids.size();
        for (size_t i = 0; i < booting.size(); ++i)
            if (fds[firstBootLoader + i].revents != 0) EndBootLoader(*booting[i]);
    }
}

void Simulator::SendDueHeartbeats(Clock::time_point now) {
    for (Bridge& bridge : bridges_) {
        if (bridge.bootLoader || bridge.nextHeartbeat > now) continue;
        if (SendToGroup(bridge.groupSocket, bridge.state.Heartbeat())) {
            ++bridge.sent.heartbeats;
        } else {
            ++bridge.sent.unsent;
            std::cerr << "heartbeat " << bridge.mac << ": " << std::strerror(errno) << std::endl;
        }
        // After a late wake-up the cadence shifts instead of catching up with a burst.
        bridge.nextHeartbeat += bridge.state.settings().period;
        if (bridge.nextHeartbeat <= now)
            bridge.nextHeartbeat = now + bridge.state.settings().period;
    }
}

void Simulator::SendDueTraffic(Clock::time_point now) {
    for (Bridge& bridge : bridges_) {
        if (bridge.bootLoader || !bridge.traffic) continue;
        for (const std::vector<CanFrame>& frames : bridge.traffic->TakeDue(now)) {
            if (SendToGroup(bridge.groupSocket, bridge.state.BusFrames(frames))) {
                ++bridge.sent.datagrams;
                bridge.sent.frames += frames.size();
            } else {
                ++bridge.sent.unsent;
            }
        }
    }
}

void Simulator::LogSentToGroup() const {
    for (const Bridge& bridge : bridges_)
        LogLine("sent " + bridge.mac + " heartbeats " + std::to_string(bridge.sent.heartbeats) +
                " datagrams " + std::to_string(bridge.sent.datagrams) + " frames " +
                std::to_string(bridge.sent.frames) + " unsent " +
                std::to_string(bridge.sent.unsent));
}

void Simulator::SendDueReplies(Clock::time_point now) {
    std::vector<PendingReply> notYetDue;
    for (const PendingReply& reply : pendingReplies_) {
        if (reply.due <= now)
            Reply(reply.connection, reply.frame);
        else
            notYetDue.push_back(reply);
    }
    pendingReplies_ = std::move(notYetDue);
}

int Simulator::PollTimeout(Clock::time_point now) const {
    Clock::time_point next = Clock::time_point::max();
    for (const Bridge& bridge : bridges_) {
        if (bridge.bootLoader) continue;
        next = std::min(next, bridge.nextHeartbeat);
        if (bridge.traffic) next = std::min(next, bridge.traffic->next());
    }
    for (const PendingReply& reply : pendingReplies_) next = std::min(next, reply.due);
    if (next <= now) return 0;
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(next - now).count());
}

void Simulator::Accept(size_t bridge) {
    std::optional<Accepted> accepted = AcceptConnection(bridges_[bridge].listener);
    if (!accepted) return;
    connections_.emplace(nextConnection_++,
                         Connection{bridge, std::move(accepted->socket), accepted->peer, {}});
}

void Simulator::Receive(uint64_t id) {
    Connection& connection = connections_.at(id);
    uint8_t buffer[4096];
    const ssize_t count = recv(connection.socket.get(), buffer, sizeof buffer, 0);
    if (count <= 0) return Close(id);

    Bridge& bridge = bridges_[connection.bridge];
    const bool tagWasIn = connection.stream.tag().has_value();
    const auto received = connection.stream.Feed(buffer, static_cast<size_t>(count));
    if (!tagWasIn && connection.stream.tag()) {
        const RequestStream::Tag tag = *connection.stream.tag();
        LogLine("connect " + bridge.mac + " from " + platform::FormatIpv4(connection.peer) +
                " tag " + Hex(tag.low, 8) + ":" + Hex(tag.high, 8));
    }
    for (const auto& [packet, flags] : received) {
        const auto data = packet.data();
        LogLine("request " + bridge.mac + " flags " + Hex(flags, 2) + " length " +
                std::to_string(packet.length()) + " data" +
                HexBytes(data.data(), std::min<size_t>(packet.length(), data.size())));
        const SimulatedBridge::Outcome outcome = bridge.state.Handle(packet);
        if (!outcome.event.empty()) LogLine(outcome.event);
        if (outcome.reset) StartBootLoader(bridge);
        if (outcome.reply)
            pendingReplies_.push_back(
                {Clock::now() + bridge.state.settings().late, id, *outcome.reply});
        if (outcome.closeConnection) return Close(id);
        if (outcome.abortConnection) return Abort(id);
    }
}

void Simulator::Reply(uint64_t id, const CanFrame& frame) {
    const auto found = connections_.find(id);
    if (found == connections_.end()) return;  // closed before the reply was due
    Connection& connection = found->second;
    const Bridge& bridge = bridges_[connection.bridge];
    if (!SendAll(connection.socket, bridge.state.Encode(frame, !connection.headerSent)))
        return Close(id);
    connection.headerSent = true;
    const auto data = frame.data();
    LogLine("reply " + bridge.mac + " data" + HexBytes(data.data(), data.size()));
}

void Simulator::Close(uint64_t id) {
    const auto found = connections_.find(id);
    LogLine("closed " + bridges_[found->second.bridge].mac + " from " +
            platform::FormatIpv4(found->second.peer));
    connections_.erase(found);
}

// A zero linger time makes the close send a reset instead of the orderly end.
void Simulator::Abort(uint64_t id) {
    const auto found = connections_.find(id);
    const linger abort{1, 0};
    setsockopt(found->second.socket.get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    LogLine("aborted " + bridges_[found->second.bridge].mac + " from " +
            platform::FormatIpv4(found->second.peer));
    connections_.erase(found);
}

void Simulator::StartBootLoader(Bridge& bridge) {
    const BridgeOptions& settings = bridge.state.settings();
    if (settings.loaderNamespace.empty() || bridge.bootLoader) return;
    try {
        bridge.bootLoader = std::make_unique<BootLoaderProcess>(settings.loaderNamespace,
                                                                settings.loaderItems, bridge.mac);
    } catch (const std::runtime_error& error) {
        LogLine("boot " + bridge.mac + " failed " + error.what());
    }
}

// The bridges whose button is held come back up in their boot loader.
void Simulator::PressButtons() {
    for (Bridge& bridge : bridges_) {
        if (!bridge.state.settings().button) continue;
        LogLine("button " + bridge.mac);
        StartBootLoader(bridge);
    }
}

// The bridge has restarted, with the new firmware if its boot loader read it whole: its first
// heartbeat goes at once, and its bus traffic starts again.
void Simulator::EndBootLoader(Bridge& bridge) {
    if (bridge.bootLoader->Succeeded()) {
        if (const std::string event = bridge.state.Upgrade(); !event.empty()) LogLine(event);
    }
    bridge.bootLoader.reset();
    bridge.nextHeartbeat = Clock::now();
    if (bridge.traffic) bridge.traffic->Resume(bridge.nextHeartbeat);
}

}  // namespace orvanel::bridgesim
