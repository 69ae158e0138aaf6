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
// What became of it: back with this version, or not back in time.
struct UpgradeOutcome {
    bool back;
    FirmwareVersionReply version;
};

class UpgradedBridge {
public:
    using Clock = std::chrono::steady_clock;

    UpgradedBridge(uint64_t mac, Clock::time_point until) : mac_(mac), until_(until) {}

    uint64_t mac() const { return mac_; }
    // It did not answer before the time it was given.
    bool Late(Clock::time_point now) const { return !reply_ && now > until_; }
    // A heartbeat of this bridge from this address.
    void Heard(uint32_t address) { address_ = address; }
    // The address to ask now, if a query is due.
    std::optional<uint32_t> DueQuery(Clock::time_point now) const;
    void Asked(uint64_t connection, Clock::time_point now);
    // A version reply over this connection; true when it was this bridge's.
    bool Replied(uint64_t connection, const FirmwareVersionReply& reply);
    bool WaitsOn(uint64_t connection) const {
        return !reply_ && connection_ && connection_ == connection;
    }
    const std::optional<FirmwareVersionReply>& reply() const { return reply_; }

private:
    uint64_t mac_;
    Clock::time_point until_;
    std::optional<uint32_t> address_;
    uint64_t connection_ = 0;
    std::optional<Clock::time_point> askedAt_;
    std::optional<FirmwareVersionReply> reply_;
};

}  // namespace orvanel
