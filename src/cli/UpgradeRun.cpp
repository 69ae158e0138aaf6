/*
 * Drives all the upgrades from one loop. Each turn takes the ends that came, begins what the order
 * allows, waits for datagrams until the next tick at the latest, and gives every running bridge a
 * step. An end feeds back into what may begin through stopped_, canaryUpgraded_ and failures_, so
 * ends are taken before new bridges begin.
 */
#include "cli/UpgradeRun.h"

#include <algorithm>
#include <chrono>

#include "cli/ExitStatus.h"
#include "platform/Console.h"
#include "settings/SettingsKey.h"
#include "settings/StoredSettings.h"

namespace orvanel::cli {

namespace {

using Clock = BridgeSession::Clock;

// The server's tick, as the loader window's timer.
constexpr auto kServerTick = std::chrono::milliseconds(20);

}  // namespace

UpgradeRun::UpgradeRun(const std::vector<UpgradeTarget>& targets, const UpgradeSettings& settings,
                       const UpgradeOrder& order, bool verbose, UpgradeReport& report)
    : order_(order), report_(report), session_(verbose) {
    SettingsKey key(session_.settings());
    server_.SetBlockInterval(ReadBlockInterval(key));
    // running_ points at these objects. They stay where they are because each has its own
    // allocation and the list is not changed after construction.
    for (const UpgradeTarget& target : targets)
        upgrades_.push_back(
            std::make_unique<BridgeUpgrade>(target, settings, session_, server_, report_));
}

std::vector<int> UpgradeRun::Run() {
    platform::CatchInterrupts();
    Clock::time_point nextTick = Clock::now() + kServerTick;
    for (;;) {
        // interrupted_ lets this act once, even if the platform goes on reporting the interrupt.
        if (platform::Interrupted() && !interrupted_) Interrupt();
        TakeEnds();
        BeginWhatMay();
        // A stop does not end the loop while bridges are running; they go on until each has an
        // outcome.
        if (running_.empty() && (stopped_ || next_ == upgrades_.size())) break;
        // Rounded up: with 0.4 ms left this waits 1 ms, where rounding down would wait 0 and spin
        // until the tick. A tick already due gives zero or less, which becomes no wait.
        const auto untilTick =
            std::chrono::ceil<std::chrono::milliseconds>(nextTick - Clock::now());
        sockets_.Wait(std::max(untilTick, std::chrono::milliseconds(0)),
                      [this](int socket) { server_.OnReadable(socket, Clock::now()); });
        if (Clock::now() >= nextTick) {
            Tick();
            // Counted from now, not from the tick just due, so a slow turn is not followed by a
            // burst of late ticks.
            nextTick = Clock::now() + kServerTick;
        }
        for (BridgeUpgrade* upgrade : running_) upgrade->Step(Clock::now());
    }
    if (notBegunText_) {
        // next_ stands at the first bridge that never began. Without a text these get neither
        // result nor status, so statuses_ may be shorter than the list of targets; it is in the
        // order of the ends.
        for (; next_ < upgrades_.size(); ++next_) {
            report_.Result(upgrades_[next_]->mac(), UpgradeReport::End::NotStarted, *notBegunText_);
            statuses_.push_back(kFailed);
        }
    }
    return statuses_;
}

// With --canary the first bridge goes alone, and the others only once it was upgraded.
void UpgradeRun::BeginWhatMay() {
    // With --canary and 8 in parallel, the limit is 1 until the first bridge is upgraded, then 8.
    const size_t limit = order_.canary && !canaryUpgraded_ ? 1 : order_.parallel;
    while (!stopped_ && next_ < upgrades_.size() && running_.size() < limit) {
        BridgeUpgrade& upgrade = *upgrades_[next_++];
        running_.push_back(&upgrade);
        upgrade.Begin(Clock::now());
    }
}

void UpgradeRun::TakeEnds() {
    std::vector<BridgeUpgrade*> stillRunning;
    for (BridgeUpgrade* upgrade : running_) {
        // An upgrade with an outcome is left out of the new list, which is why its end is taken
        // only once.
        if (upgrade->outcome())
            TakeEnd(*upgrade);
        else
            stillRunning.push_back(upgrade);
    }
    running_ = std::move(stillRunning);
}

void UpgradeRun::TakeEnd(const BridgeUpgrade& upgrade) {
    const BridgeUpgrade::Outcome& outcome = *upgrade.outcome();
    report_.Result(upgrade.mac(), outcome.end, outcome.text);
    statuses_.push_back(outcome.status);
    const bool canary = order_.canary && &upgrade == upgrades_.front().get();
    if (outcome.end == UpgradeReport::End::Upgraded) {
        canaryUpgraded_ = canaryUpgraded_ || canary;
        return;
    }
    // Every end but Upgraded counts, an interrupted one included.
    ++failures_;
    // No other bridge could be served either.
    if (outcome.status == kCannotServe) StopBeginning(std::nullopt);
    if (canary) StopBeginning("not started: the first bridge was not upgraded (--canary)");
    if (order_.maxFailures && failures_ >= *order_.maxFailures)
        StopBeginning("not started: " + std::to_string(failures_) +
                      (failures_ == 1 ? " bridge" : " bridges") + " failed (--max-failures " +
                      std::to_string(*order_.maxFailures) + ")");
}

void UpgradeRun::StopBeginning(std::optional<std::string> text) {
    // The first reason stands. After kCannotServe, the canary's text is therefore not taken, and
    // the bridges not begun stay unnamed.
    if (stopped_) return;
    stopped_ = true;
    notBegunText_ = std::move(text);
}

void UpgradeRun::Interrupt() {
    interrupted_ = true;
    StopBeginning("not started: interrupted");
    session_.core().StopFollowingUpgradedBridge();
    for (BridgeUpgrade* upgrade : running_) upgrade->Interrupt();
}

// The bridges' events keep coming during a transfer; none of them concerns it, so they are
// taken on the tick only, and a datagram is answered without waiting for them.
void UpgradeRun::Tick() {
    server_.OnTick(Clock::now());
    while (session_.NextEvent(Clock::now())) {
    }
    // Several bridges may be reported in one tick. An outcome whose MAC matches no running upgrade
    // is dropped.
    while (const auto outcome = session_.core().CheckUpgradedBridge(Clock::now())) {
        for (BridgeUpgrade* upgrade : running_)
            if (upgrade->mac() == outcome->mac) upgrade->FollowedBack(*outcome);
    }
}

}  // namespace orvanel::cli
