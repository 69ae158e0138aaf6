/*
 * Runs the bridge core for a command that has no event loop. The core's sink puts events into a
 * queue under lock_, and the command's thread takes them through NextEvent, which also runs the
 * ticks that are due. The other waiting methods are loops around NextEvent, so ageing and query
 * repeats advance only while the command waits in one of them.
 */
#include "cli/BridgeSession.h"

#include <algorithm>
#include <variant>

#include "cli/PacketTrace.h"
#include "cli/SeenBridges.h"
#include "core/CanUdpLink.h"

namespace orvanel::cli {

namespace {

constexpr auto kTickPeriod = std::chrono::milliseconds(300);

BridgeLinkFactory LinkFactory(bool verbose) {
    return verbose ? TracingLinkFactory(MakeCanUdpLink) : BridgeLinkFactory(MakeCanUdpLink);
}

}  // namespace

BridgeSession::BridgeSession(bool verbose)
    : settings_(OpenUserSettings()),
      core_(*settings_, LinkFactory(verbose)),
      nextAgeing_(Clock::now() + kTickPeriod) {
    // Started in the body, when the queue, its lock and the condition that the sink uses have all
    // been constructed.
    core_.Start([this](BridgeEvent event) {
        {
            std::lock_guard lock(lock_);
            events_.push_back(std::move(event));
        }
        arrived_.notify_one();
    });
}

BridgeSession::~BridgeSession() {
    RememberSeenBridges(core_.bridges());
    // The queue and its lock are declared after core_ and so destroyed before it; the core has to
    // stop before they go.
    core_.Stop();
}

std::optional<BridgeEvent> BridgeSession::NextEvent(Clock::time_point deadline) {
    for (;;) {
        RunDueTicks();
        std::unique_lock lock(lock_);
        // Sleeps no longer than to the next tick, so that a far deadline does not hold up ageing
        // or a repeat.
        const Clock::time_point nextTick = asked_ ? std::min(nextAgeing_, nextReply_) : nextAgeing_;
        arrived_.wait_until(lock, std::min(deadline, nextTick),
                            [this] { return !events_.empty(); });
        // Tested before the deadline, so an event already queued is delivered even when the
        // deadline has passed. ListenUntil(Clock::now()) relies on this to empty the queue without
        // waiting.
        if (!events_.empty()) {
            BridgeEvent event = std::move(events_.front());
            events_.pop_front();
            if (const auto* failed = std::get_if<TransportFailed>(&event))
                transportFailure_ = failed->text;
            return event;
        }
        if (Clock::now() >= deadline) return std::nullopt;
    }
}

void BridgeSession::ListenUntil(Clock::time_point deadline) {
    while (NextEvent(deadline)) {
    }
}

// The core is called without the queue's lock, which its sink takes.
void BridgeSession::RunDueTicks() {
    const Clock::time_point now = Clock::now();
    if (now >= nextAgeing_) {
        // Counted from now, not from the time missed: after a long pause one tick runs, not a
        // burst of them.
        nextAgeing_ = now + kTickPeriod;
        core_.Age();
    }
    if (asked_ && now >= nextReply_) {
        nextReply_ = now + kTickPeriod;
        // Once the core says that the query is over, the reply ticks end and NextEvent wakes for
        // ageing alone.
        if (!core_.RepeatOrGiveUp(asked_)) asked_.reset();
    }
}

// The reply timer gives up after two ticks; the bound only guards against a core that never
// tells.
std::optional<BridgeEvent> BridgeSession::AskAndWait(uint64_t mac, Query query) {
    if (!core_.Ask(mac, query)) {
        // A transport that failed to send has queued its failure.
        ListenUntil(Clock::now());
        if (transportFailure_) return TransportFailed{*transportFailure_};
        return std::nullopt;
    }
    asked_ = mac;
    nextReply_ = Clock::now() + kTickPeriod;
    // Ten ticks of 300 ms, so 3 s at most.
    const auto deadline = Clock::now() + 10 * kTickPeriod;
    // Events that do not settle this query, such as another bridge's reply, are taken from the
    // queue and dropped.
    while (auto event = NextEvent(deadline)) {
        if (std::holds_alternative<NoReply>(*event) ||
            std::holds_alternative<TransportFailed>(*event))
            return event;
        if (const auto* read = std::get_if<StaticIpRead>(&*event);
            read && read->mac == mac && query == Query::StaticIp)
            return event;
        if (const auto* read = std::get_if<FirmwareVersionRead>(&*event);
            read && read->mac == mac && query == Query::FirmwareVersion)
            return event;
    }
    return NoReply{};
}

std::optional<BridgeEntry> BridgeSession::WaitForBridge(uint64_t mac, Clock::time_point deadline) {
    for (;;) {
        // The core's list decides and the events only prompt another look, so a bridge already
        // heard is returned at once, even past the deadline.
        for (const BridgeEntry& bridge : core_.bridges())
            if (bridge.mac == mac) return bridge;
        if (!NextEvent(deadline)) return std::nullopt;
    }
}

}  // namespace orvanel::cli
