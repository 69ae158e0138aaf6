#include <cstdio>

#include "bridges/BusNumberChoice.h"
#include "core/BridgeCore.h"

// The three stores: each checks its value, may ask the user first, sends one request to the
// bridge found again by its MAC, and starts discovery again, so the list is rebuilt from the
// bridges' next heartbeats.

namespace orvanel {

namespace {

constexpr int64_t kMinBitRate = 50;
constexpr int64_t kMaxBitRate = 1000;

}  // namespace

BridgeCore::StoreResult BridgeCore::SendStore(uint64_t mac, const ConfigRequest& request) {
    StoreResult result;
    {
        std::lock_guard lock(lock_);
        result = StoreResultOf(SendTo(mac, request));
    }
    RestartDiscovery();
    return result;
}

BridgeCore::StoreResult BridgeCore::StoreResultOf(const SendOutcome& outcome) {
    if (outcome.failure) return {StoreResult::Failed, *outcome.failure};
    if (!outcome.connection) return {StoreResult::BridgeGone, ""};
    return {StoreResult::Sent, ""};
}

std::optional<BridgeCore::StoreResult> BridgeCore::CheckBitRate(int64_t kbps) {
    if (kbps >= kMinBitRate && kbps <= kMaxBitRate) return std::nullopt;
    char text[64];
    std::snprintf(text, sizeof text, "CAN bitrate must be between %d and %d.",
                  static_cast<int>(kMinBitRate), static_cast<int>(kMaxBitRate));
    return StoreResult{StoreResult::Refused, text};
}

BridgeCore::StoreResult BridgeCore::StoreBitRate(uint64_t mac, int64_t kbps) {
    if (auto refused = CheckBitRate(kbps)) return *refused;
    return SendStore(mac, orvanel::StoreBitRate(static_cast<uint16_t>(kbps)));
}

std::optional<BridgeCore::StoreResult> BridgeCore::CheckStaticIp(std::optional<uint32_t> address,
                                                                 Answer answer) const {
    if (address && answer == Answer::NotAsked && !IsOnLocalSubnet(*address))
        return StoreResult{StoreResult::Question,
                           "Chosen static IP address will not be reachable on this PC.\r\n"
                           "Do you wish to proceed?"};
    if (answer == Answer::No) return StoreResult{StoreResult::Declined, ""};
    return std::nullopt;
}

BridgeCore::StoreResult BridgeCore::StoreStaticIp(uint64_t mac, std::optional<uint32_t> address,
                                                  Answer answer) {
    if (auto unsent = CheckStaticIp(address, answer)) return *unsent;
    return SendStore(mac, orvanel::StoreStaticIp(address.value_or(0)));
}

// A protocol 1.00 bridge given a 2.00 number is asked about first; declined, the user is
// told the 1.00 range.
std::optional<BridgeCore::StoreResult> BridgeCore::CheckBusNumber(uint64_t busId, int64_t number,
                                                                  bool backToProtocol1,
                                                                  Answer answer) {
    const BusNumberChoice choice = ChooseBusNumber(busId, number, backToProtocol1);
    if (choice.kind == BusNumberChoice::Store) return std::nullopt;
    if (choice.kind == BusNumberChoice::AskUpgrade && answer == Answer::NotAsked)
        return StoreResult{StoreResult::Question,
                           "Current bridge protocol version is 1.00.\r\n"
                           "Bridge will be upgraded to version 2.00."};
    if (choice.kind == BusNumberChoice::AskUpgrade && answer == Answer::Yes) return std::nullopt;
    return StoreResult{StoreResult::Refused, BusNumberRangeText(choice.limit)};
}

BridgeCore::StoreResult BridgeCore::StoreBusNumber(uint64_t mac, int64_t number,
                                                   bool backToProtocol1, Answer answer) {
    std::optional<uint64_t> busId;
    {
        std::lock_guard lock(lock_);
        if (const BridgeEntry* bridge = directory_.Find(mac)) busId = bridge->busId;
    }
    if (!busId) {
        RestartDiscovery();
        return {StoreResult::BridgeGone, ""};
    }
    if (auto unsent = CheckBusNumber(*busId, number, backToProtocol1, answer)) return *unsent;
    return StoreBusId(mac, ChooseBusNumber(*busId, number, backToProtocol1).newBusId);
}

// The active bridge stays the active one under its new bus identifier: the settings store
// follows, and its other values stay as they were. Whether the bridge is the active one is
// decided by the store as it stands at the write, not as it was read here before: another
// program may have made another bridge active since.
BridgeCore::StoreResult BridgeCore::StoreBusId(uint64_t mac, uint64_t newBusId) {
    StoreResult result;
    {
        std::lock_guard lock(lock_);
        const BridgeEntry* bridge = directory_.Find(mac);
        const auto isThisBridge = [bridge](int32_t activePort, uint64_t activeBusId) {
            return IsActiveBridge(*bridge, activePort, activeBusId);
        };
        if (bridge && WriteBusNumber(settingsKey_, newBusId, isThisBridge)) LoadActiveBridge();
        result = StoreResultOf(SendTo(mac, orvanel::StoreBusId(newBusId)));
    }
    RestartDiscovery();
    return result;
}

}  // namespace orvanel
