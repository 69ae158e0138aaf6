#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "bridges/ConfigCommand.h"

namespace orvanel {

// A bridge followed back from its boot loader after an upgrade: its first heartbeat from then
// on shows it runs again, a version query asks what it runs, and the reply over that query's
// connection tells. While no reply has come, the query goes again once a second, until the
// time it was given has passed.
// What became of it: back with this version, or not back in time. Unchanged when it came back
// with the very version and build it ran before the upgrade, where that was read.
struct UpgradeOutcome {
    uint64_t mac;
    bool back;
    FirmwareVersionReply version;
    bool unchanged;
};

class UpgradedBridge {
public:
    using Clock = std::chrono::steady_clock;

    // before: the firmware it ran before the upgrade, where it was read.
    UpgradedBridge(uint64_t mac, Clock::time_point until,
                   std::optional<FirmwareVersionReply> before)
        : mac_(mac), until_(until), before_(before) {}

    uint64_t mac() const { return mac_; }
    // It did not answer before the time it was given.
    bool Late(Clock::time_point now) const { return !reply_ && now > until_; }
    // A heartbeat of this bridge from this address.
    void Heard(uint32_t address) { address_ = address; }
    // The address to ask now, if a query is due.
    std::optional<uint32_t> DueQuery(Clock::time_point now) const;
    void Asked(uint64_t connection, Clock::time_point now);
    // Its query went out less than a second ago and is still unanswered.
    bool AwaitsReply(Clock::time_point now) const;
    // It was asked before the other was, or never while the other was.
    bool AskedBefore(const UpgradedBridge& other) const {
        if (!askedAt_) return other.askedAt_.has_value();
        return other.askedAt_ && *askedAt_ < *other.askedAt_;
    }
    // A version reply over this connection; true when it was this bridge's.
    bool Replied(uint64_t connection, const FirmwareVersionReply& reply);
    bool WaitsOn(uint64_t connection) const {
        return !reply_ && connection_ && connection_ == connection;
    }
    // Once its reply has come, or its time has passed.
    std::optional<UpgradeOutcome> Outcome(Clock::time_point now) const;

private:
    uint64_t mac_;
    Clock::time_point until_;
    std::optional<FirmwareVersionReply> before_;
    std::optional<uint32_t> address_;
    uint64_t connection_ = 0;
    std::optional<Clock::time_point> askedAt_;
    std::optional<FirmwareVersionReply> reply_;
};

}  // namespace orvanel
