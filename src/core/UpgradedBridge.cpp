/*
 * Works out from the times passed in when an upgraded bridge is to be asked for its version and
 * what became of it; the sending is left to the caller. Heard supplies the address DueQuery hands
 * out, and Asked records the connection that Replied checks.
 */
#include "core/UpgradedBridge.h"

namespace orvanel {

namespace {
constexpr auto kAskAgainAfter = std::chrono::seconds(1);
}

std::optional<uint32_t> UpgradedBridge::DueQuery(Clock::time_point now) const {
    if (reply_ || !address_) return std::nullopt;
    // Asked at 10.0 s, it is due again at exactly 11.0 s, when AwaitsReply turns false.
    if (askedAt_ && now - *askedAt_ < kAskAgainAfter) return std::nullopt;
    return address_;
}

void UpgradedBridge::Asked(uint64_t connection, Clock::time_point now) {
    connection_ = connection;
    askedAt_ = now;
}

bool UpgradedBridge::AwaitsReply(Clock::time_point now) const {
    return !reply_ && askedAt_ && now - *askedAt_ < kAskAgainAfter;
}

std::optional<UpgradeOutcome> UpgradedBridge::Outcome(Clock::time_point now) const {
    // A stored reply outranks the deadline, however late Outcome is called.
    if (reply_) {
        const bool unchanged =
            before_ && before_->version == reply_->version && before_->build == reply_->build;
        return UpgradeOutcome{mac_, true, *reply_, unchanged};
    }
    if (Late(now)) return UpgradeOutcome{mac_, false, {}, false};
    return std::nullopt;
}

bool UpgradedBridge::Replied(uint64_t connection, const FirmwareVersionReply& reply) {
    if (!WaitsOn(connection)) return false;
    reply_ = reply;
    return true;
}

}  // namespace orvanel
