/*
 * Runs all bridges in one thread: each round of Run sends what is due, sleeps in epoll until the
 * next due time or event, then hands each event to the method for its source. Received bytes pass
 * through the connection's RequestStream to SimulatedBridge, whose Outcome is carried out here.
 * Replies are not sent on the spot but queued in pendingReplies_ for a later round. Events and
 * pending replies name bridges by index and connections by number, so bridges_ must keep its order
 * after the constructor, and a number whose connection is gone is simply not found.
 */
#include "Simulator.h"

#include <signal.h>
#include <sys/epoll.h>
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
Simulator::Simulator(const std::vector<BridgeOptions>& bridges)
    : watched_(epoll_create1(EPOLL_CLOEXEC)) {
    if (watched_.get() < 0)
        throw std::runtime_error(std::string("epoll_create1: ") + std::strerror(errno));
    const Clock::time_point now = Clock::now();
    for (size_t i = 0; i < bridges.size(); ++i) {
        const BridgeOptions& options = bridges[i];
        // The product is taken before the division so that little is lost to rounding. Four
        // bridges with a period of 250 ms start at 0, 62.5, 125 and 187.5 ms.
        const Clock::time_point firstHeartbeat =
            now + Clock::duration(options.period) * static_cast<Clock::rep>(i) /
                      static_cast<Clock::rep>(bridges.size());
        std::optional<BusTraffic> traffic;
        if (options.traffic > 0) traffic.emplace(options.traffic, now);
        bridges_.push_back({SimulatedBridge(options), FormatMac(options.mac),
                            OpenGroupSocket(options.address), OpenListener(options.address),
                            firstHeartbeat, traffic});
        // The listener is watched after it has moved into bridges_, where it stays open. The ready
        // line comes last, so that whoever waits for it finds the sockets open.
        Watch(bridges_.back().listener.get(), Source::Listener, i);
        LogLine("ready " + bridges_.back().mac + " " + platform::FormatIpv4(options.address));
    }
}

void Simulator::Run(const Descriptor& stop, const Descriptor& user) {
    Watch(stop.get(), Source::Stop, 0);
    Watch(user.get(), Source::User, 0);
    for (;;) {
        const Clock::time_point now = Clock::now();
        SendDueHeartbeats(now);
        SendDueTraffic(now);
        SendDueReplies(now);

        epoll_event events[kMostEventsAtOnce];
        // The clock is read again because the sends above take time, which would otherwise be
        // added to the wait.
        const int count =
            epoll_wait(watched_.get(), events, kMostEventsAtOnce, WaitTimeout(Clock::now()));
        if (count < 0) {
            // An interrupted wait starts a new round, which also sends whatever has come due
            // meanwhile.
            if (errno == EINTR) continue;
            throw std::runtime_error(std::string("epoll_wait: ") + std::strerror(errno));
        }
        for (int i = 0; i < count; ++i) {
            // The top eight bits hold the source and the other 56 the number: the listener of
            // bridge 5 is 0x0200000000000005.
            const uint64_t number = events[i].data.u64 & kNumberMask;
            switch (static_cast<Source>(events[i].data.u64 >> kSourceShift)) {
                case Source::Stop:
                    // Stopping leaves at once: later events of this round and replies not yet due
                    // are dropped.
                    return LogSentToGroup();
                case Source::User:
                    TakeUserSignal(user);
                    break;
                case Source::Listener:
                    Accept(number);
                    break;
                case Source::Connection:
                    Receive(number);
                    break;
                case Source::BootLoader:
                    EndBootLoader(number);
                    break;
            }
        }
    }
}

// Waits for the descriptor to become readable; closing it ends the wait. What it stands for
// rides along in the event's data.
void Simulator::Watch(int descriptor, Source source, uint64_t number) {
    epoll_event event{};
    // Without EPOLLET the watch is level-triggered: what one read or accept leaves behind is
    // reported again in the next round, so the handlers need not loop until nothing is left.
    event.events = EPOLLIN;
    event.data.u64 = static_cast<uint64_t>(source) << kSourceShift | number;
    if (epoll_ctl(watched_.get(), EPOLL_CTL_ADD, descriptor, &event) != 0)
        throw std::runtime_error(std::string("epoll_ctl: ") + std::strerror(errno));
}

void Simulator::TakeUserSignal(const Descriptor& user) {
    signalfd_siginfo signal;
    // One read takes one signal; another one pending keeps the descriptor readable for the next
    // round.
    if (read(user.get(), &signal, sizeof signal) != sizeof signal) return;
    if (signal.ssi_signo == SIGUSR1) LogSentToGroup();
    if (signal.ssi_signo == SIGUSR2) PressButtons();
}

void Simulator::SendDueHeartbeats(Clock::time_point now) {
    for (Bridge& bridge : bridges_) {
        if (bridge.bootLoader || bridge.nextHeartbeat > now) continue;
        // A heartbeat that fails is counted and reported but not tried again; the next one goes a
        // period later.
        if (SendToGroup(bridge.groupSocket, bridge.state.Heartbeat())) {
            ++bridge.sent.heartbeats;
        } else {
            ++bridge.sent.unsent;
            std::cerr << "heartbeat " << bridge.mac << ": " << std::strerror(errno) << std::endl;
        }
        // After a late wake-up the cadence shifts instead of catching up with a burst.
        bridge.nextHeartbeat += bridge.state.settings().period;
        // With a period of 250 ms and a heartbeat due at 1000, waking at 1010 sets the next to
        // 1250, but waking at 1600 sets it to 1850, as 1250 has already passed.
        if (bridge.nextHeartbeat <= now)
            bridge.nextHeartbeat = now + bridge.state.settings().period;
    }
}

void Simulator::SendDueTraffic(Clock::time_point now) {
    for (Bridge& bridge : bridges_) {
        if (bridge.bootLoader || !bridge.traffic) continue;
        // Each inner vector becomes one datagram. A failed one adds to unsent as a single
        // datagram, whatever number of frames it held, and its frames are not counted.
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
        // Reply may close the connection, but it never changes pendingReplies_, so this loop can
        // go on over it. Replies that are due go out in the order they were queued.
        if (reply.due <= now)
            Reply(reply.connection, reply.frame);
        else
            notYetDue.push_back(reply);
    }
    pendingReplies_ = std::move(notYetDue);
}

int Simulator::WaitTimeout(Clock::time_point now) const {
    Clock::time_point next = Clock::time_point::max();
    for (const Bridge& bridge : bridges_) {
        // A bridge in its boot loader keeps a heartbeat time that soon lies in the past. Counting
        // it would make the timeout zero and the loop spin until the boot loader ends.
        if (bridge.bootLoader) continue;
        next = std::min(next, bridge.nextHeartbeat);
        if (bridge.traffic) next = std::min(next, bridge.traffic->next());
    }
    for (const PendingReply& reply : pendingReplies_) next = std::min(next, reply.due);
    if (next <= now) return 0;
    // Rounding up matters: with 0.4 ms left, rounding down would give 0 and the loop would spin
    // until the time came.
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(next - now).count());
}

void Simulator::Accept(size_t bridge) {
    std::optional<Accepted> accepted = AcceptConnection(bridges_[bridge].listener);
    if (!accepted) return;
    // The event carries the number under which the connection is then stored, so the counter may
    // move on only afterwards. Numbers are not reused, so an event or reply meant for a closed
    // connection cannot reach a newer one.
    Watch(accepted->socket.get(), Source::Connection, nextConnection_);
    connections_.emplace(nextConnection_++,
                         Connection{bridge, std::move(accepted->socket), accepted->peer, {}});
}

// A connection closed earlier in the same round of events, or closed while a process forked
// meanwhile still holds its descriptor, has nothing more to read.
void Simulator::Receive(uint64_t id) {
    const auto found = connections_.find(id);
    if (found == connections_.end()) return;
    Connection& connection = found->second;
    uint8_t buffer[4096];
    const ssize_t count = recv(connection.socket.get(), buffer, sizeof buffer, 0);
    // Zero is the peer's orderly end and a negative count an error; both end the connection.
    if (count <= 0) return Close(id);

    Bridge& bridge = bridges_[connection.bridge];
    // Taken before Feed, so that the connect line is logged once, by the read that brings the
    // tag's eighth byte, and ahead of the requests in that same read.
    const bool tagWasIn = connection.stream.tag().has_value();
    const auto received = connection.stream.Feed(buffer, static_cast<size_t>(count));
    if (!tagWasIn && connection.stream.tag()) {
        const RequestStream::Tag tag = *connection.stream.tag();
        LogLine("connect " + bridge.mac + " from " + platform::FormatIpv4(connection.peer) +
                " tag " + Hex(tag.low, 8) + ":" + Hex(tag.high, 8));
    }
    for (const auto& [packet, flags] : received) {
        const auto data = packet.data();
        // The length is logged as the packet gives it, but no more bytes are printed than the data
        // array holds.
        LogLine("request " + bridge.mac + " flags " + Hex(flags, 2) + " length " +
                std::to_string(packet.length()) + " data" +
                HexBytes(data.data(), std::min<size_t>(packet.length(), data.size())));
        const SimulatedBridge::Outcome outcome = bridge.state.Handle(packet);
        if (!outcome.event.empty()) LogLine(outcome.event);
        if (outcome.reset) StartBootLoader(connection.bridge);
        // Even a reply without delay is queued; it goes at the start of the next round, before the
        // loop waits again.
        if (outcome.reply)
            pendingReplies_.push_back(
                {Clock::now() + bridge.state.settings().late, id, *outcome.reply});
        // Closing or aborting erases the entry that connection refers to, so the method must
        // return here. Frames left over from the same read are dropped.
        if (outcome.closeConnection) return Close(id);
        if (outcome.abortConnection) return Abort(id);
    }
}

void Simulator::Reply(uint64_t id, const CanFrame& frame) {
    const auto found = connections_.find(id);
    if (found == connections_.end()) return;  // closed before the reply was due
    Connection& connection = found->second;
    const Bridge& bridge = bridges_[connection.bridge];
    // The header goes out with the first reply alone; the flag is set once that send has
    // succeeded.
    if (!SendAll(connection.socket, bridge.state.Encode(frame, !connection.headerSent)))
        return Close(id);
    connection.headerSent = true;
    const auto data = frame.data();
    LogLine("reply " + bridge.mac + " data" + HexBytes(data.data(), data.size()));
}

void Simulator::Close(uint64_t id) {
    const auto found = connections_.find(id);
    // The connection must still be in the map, which both callers have just checked. The line is
    // logged before the erase because it reads the entry.
    LogLine("closed " + bridges_[found->second.bridge].mac + " from " +
            platform::FormatIpv4(found->second.peer));
    connections_.erase(found);
}

// A zero linger time makes the close send a reset instead of the orderly end.
void Simulator::Abort(uint64_t id) {
    const auto found = connections_.find(id);
    const linger abort{1, 0};
    // This must come before the erase, which closes the socket.
    setsockopt(found->second.socket.get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    LogLine("aborted " + bridges_[found->second.bridge].mac + " from " +
            platform::FormatIpv4(found->second.peer));
    connections_.erase(found);
}

void Simulator::StartBootLoader(size_t index) {
    Bridge& bridge = bridges_[index];
    const BridgeOptions& settings = bridge.state.settings();
    // A bridge without a loader carries on as if nothing had happened, and one already in its boot
    // loader does not get a second.
    if (settings.loaderNamespace.empty() || bridge.bootLoader) return;
    try {
        bridge.bootLoader = std::make_unique<BootLoaderProcess>(settings.loaderNamespace,
                                                                settings.loaderItems, bridge.mac);
        Watch(bridge.bootLoader->ended().get(), Source::BootLoader, index);
    } catch (const std::runtime_error& error) {
        // If the watch fails after the process was created, keeping it would leave the bridge
        // silent for good, since its end would never be reported.
        bridge.bootLoader.reset();
        LogLine("boot " + bridge.mac + " failed " + error.what());
    }
}

// The bridges whose button is held come back up in their boot loader.
void Simulator::PressButtons() {
    for (size_t i = 0; i < bridges_.size(); ++i) {
        if (!bridges_[i].state.settings().button) continue;
        LogLine("button " + bridges_[i].mac);
        StartBootLoader(i);
    }
}

// The bridge has restarted, with the new firmware if its boot loader read it whole: its first
// heartbeat goes at once, and its bus traffic starts again.
void Simulator::EndBootLoader(size_t index) {
    Bridge& bridge = bridges_[index];
    // A descriptor closed here stays watched while a process forked meanwhile still holds it
    // on its way to exec, so its event may come once more.
    if (!bridge.bootLoader) return;
    // The result is read before the process object is destroyed below. After a failed read the
    // bridge comes back with its old version and build.
    if (bridge.bootLoader->Succeeded()) {
        if (const std::string event = bridge.state.Upgrade(); !event.empty()) LogLine(event);
    }
    bridge.bootLoader.reset();
    // Left alone, this time could still lie ahead after a short boot; setting it to now makes the
    // heartbeat due in the next round.
    bridge.nextHeartbeat = Clock::now();
    if (bridge.traffic) bridge.traffic->Resume(bridge.nextHeartbeat);
}

}  // namespace orvanel::bridgesim
