#include "cli/StoreRequest.h"

#include "bridges/BridgeProtocol.h"
#include "bridges/BusDescription.h"
#include "bridges/BusNumberChoice.h"
#include "cli/CommandSupport.h"
#include "cli/ExitStatus.h"
#include "platform/Ipv4.h"

namespace orvanel::cli {

namespace {

constexpr int32_t kHighestProtocol1Bus = 15;

// 1.00 asked with a number beyond 1.00's range: a protocol 2.00 bridge refuses it as the
// window does with Shift held, and a protocol 1.00 bridge, which the window would upgrade
// whatever Shift says, must not leave 1.00 when 1.00 was asked.
bool BeyondProtocol1(const BusRequest& bus) {
    return bus.protocol == "1.00" && (bus.number < 0 || bus.number > kHighestProtocol1Bus);
}

// 2.00 asked of a protocol 1.00 bridge with a number that 1.00 itself takes: the window
// upgrades a bridge only with a number above 1.00's range, so no such store is offered.
bool AsksUpgradeWithinProtocol1(const BusRequest& bus, const BridgeEntry& bridge) {
    return bus.protocol == "2.00" && (bridge.busId & kFamilyMask) == kProtocol1Family &&
           bus.number >= 0 && bus.number <= kHighestProtocol1Bus;
}

std::string BitRateText(int64_t kbps) {
    return "bit rate " + std::to_string(kbps) + " kbps";
}

std::string BusText(uint64_t busId) {
    const BusDescription bus = DescribeBus(busId);
    return "protocol " + bus.protocol +
           (bus.busNumber ? "  bus " + std::to_string(*bus.busNumber) : "");
}

std::string StaticAddressText(uint32_t address, bool on) {
    return "static address " + platform::FormatIpv4(address) + (on ? " on" : " off");
}

// The bridge's report is the outcome when it is the value asked; otherwise both are named.
StoreOutcome Compare(uint64_t mac, bool taken, const std::string& reported,
                     const std::string& asked) {
    if (!taken)
        return {kFailed, MacText(mac) + " reports " + reported + ", but " + asked + " was asked"};
    return {kDone, reported};
}

// The static address as the bridge tells it when asked. Switched off, only the switch is the
// value asked: what address a bridge keeps beside it is its own.
StoreOutcome ReadBackStaticAddress(BridgeSession& session, uint64_t mac,
                                   std::optional<uint32_t> asked) {
    const auto reply = session.AskAndWait(mac, Query::StaticIp);
    if (!reply) return {kBridgeNotFound, NotHeardText(mac)};
    const auto* read = std::get_if<StaticIpRead>(&*reply);
    if (!read) return {kFailed, NoAnswerText(*reply)};
    const bool on = read->reply.enabled != 0;
    const std::string reported = StaticAddressText(read->reply.address, on);
    if (!asked) return Compare(mac, !on, reported, "static address off");
    return Compare(mac, on && read->reply.address == *asked, reported,
                   StaticAddressText(*asked, true));
}

// Sends the store, which starts discovery again.
BridgeCore::StoreResult SendRequest(BridgeCore& core, uint64_t mac, const StoreRequest& request,
                                    BridgeCore::Answer answer) {
    if (const auto* rate = std::get_if<BitRateRequest>(&request))
        return core.StoreBitRate(mac, rate->kbps);
    if (const auto* address = std::get_if<StaticIpRequest>(&request))
        return core.StoreStaticIp(mac, address->address, answer);
    const auto& bus = std::get<BusRequest>(request);
    return core.StoreBusNumber(mac, bus.number, bus.protocol == "1.00", answer);
}

// What the bridge reports once heard again, beside the value asked. before: the bridge as heard
// before the store.
StoreOutcome ReadBack(BridgeSession& session, const BridgeEntry& before,
                      const StoreRequest& request) {
    const uint64_t mac = before.mac;
    const auto bridge = session.WaitForBridge(mac, BridgeSession::Clock::now() + kBridgeWait);
    if (!bridge)
        return {kFailed, "the store went out, but " + MacText(mac) + " was not heard again"};
    if (const auto* rate = std::get_if<BitRateRequest>(&request))
        return Compare(mac, bridge->bitRate == rate->kbps, BitRateText(bridge->bitRate),
                       BitRateText(rate->kbps));
    if (const auto* bus = std::get_if<BusRequest>(&request)) {
        const uint64_t asked =
            ChooseBusNumber(before.busId, bus->number, bus->protocol == "1.00").newBusId;
        return Compare(mac, bridge->busId == asked, BusText(bridge->busId), BusText(asked));
    }
    return ReadBackStaticAddress(session, mac, std::get<StaticIpRequest>(request).address);
}

}  // namespace

std::optional<std::string> RefusalOfRequest(const StoreRequest& request) {
    const auto* bus = std::get_if<BusRequest>(&request);
    if (bus && BeyondProtocol1(*bus)) return BusNumberRangeText(kHighestProtocol1Bus);
    return std::nullopt;
}

std::optional<BridgeCore::StoreResult> CheckRequest(const BridgeCore& core,
                                                    const BridgeEntry& bridge,
                                                    const StoreRequest& request,
                                                    BridgeCore::Answer answer) {
    using StoreResult = BridgeCore::StoreResult;
    if (const auto refusal = RefusalOfRequest(request))
        return StoreResult{StoreResult::Refused, *refusal};
    if (const auto* rate = std::get_if<BitRateRequest>(&request))
        return BridgeCore::CheckBitRate(rate->kbps);
    if (const auto* address = std::get_if<StaticIpRequest>(&request))
        return core.CheckStaticIp(address->address, answer);
    const auto& bus = std::get<BusRequest>(request);
    if (AsksUpgradeWithinProtocol1(bus, bridge))
        return StoreResult{StoreResult::Refused,
                           "a protocol 1.00 bridge goes to 2.00 only with a bus number from 16 "
                           "to 63"};
    return BridgeCore::CheckBusNumber(bridge.busId, bus.number, bus.protocol == "1.00", answer);
}

StoreOutcome UnsentOutcome(const BridgeCore::StoreResult& result) {
    if (result.kind == BridgeCore::StoreResult::Refused) return {kUsage, result.text};
    return {kUsage, result.text + "\nnothing sent: add --yes to confirm"};
}

StoreOutcome StoreAndReadBack(BridgeSession& session, const BridgeEntry& bridge,
                              const StoreRequest& request, BridgeCore::Answer answer) {
    const BridgeCore::StoreResult result = SendRequest(session.core(), bridge.mac, request, answer);
    switch (result.kind) {
        case BridgeCore::StoreResult::Sent:
            return ReadBack(session, bridge, request);
        case BridgeCore::StoreResult::BridgeGone:
            return {kBridgeNotFound, NotHeardText(bridge.mac)};
        case BridgeCore::StoreResult::Failed:
            return {kFailed, result.text};
        case BridgeCore::StoreResult::Refused:
        case BridgeCore::StoreResult::Question:
        case BridgeCore::StoreResult::Declined:
            break;
    }
    return UnsentOutcome(result);
}

}  // namespace orvanel::cli
