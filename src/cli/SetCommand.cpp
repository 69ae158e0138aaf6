#include <variant>

#include "bridges/BridgeProtocol.h"
#include "bridges/BusDescription.h"
#include "bridges/BusNumberChoice.h"
#include "cli/BridgeSession.h"
#include "cli/CommandSupport.h"
#include "cli/Commands.h"
#include "cli/ExitStatus.h"
#include "cli/Output.h"
#include "platform/Ipv4.h"

// orvanelctl set: one of the window's three stores, with its rules and texts. Where the window
// would ask, --yes answers; without it nothing is sent. Numbers are whole and decimal, unlike
// the window's fields. After the store the bridge is heard anew, and what it reports then is
// printed when it is the value asked; otherwise both are named and the store failed.

namespace orvanel::cli {

namespace {

constexpr int32_t kHighestProtocol1Bus = 15;

// A question that --yes would have answered: nothing was sent.
int RefuseUnconfirmed(const std::string& question) {
    PrintDiagnostic(question);
    PrintDiagnostic("nothing sent: add --yes to confirm");
    return kUsage;
}

std::optional<uint32_t> StaticAddressOption(const Arguments& arguments) {
    if (arguments.Has("static-off")) return std::nullopt;
    const std::string text = *arguments.Value("static-ip");
    const auto address = platform::ParseIpv4(text);
    if (!address) throw UsageError("not an IPv4 address: '" + text + "'");
    return address;
}

// --protocol 1.00 numbers a protocol 2.00 bridge's bus as 1.00 again, as Shift does in the
// window; --protocol 2.00 is the bridge's own numbering, or the upgrade of a 1.00 bridge,
// which only a bus number above 1.00's range brings.
struct BusStore {
    int64_t number;
    bool backToProtocol1;
};
BusStore BusOption(const Arguments& arguments) {
    const auto protocol = arguments.Value("protocol");
    if (protocol && *protocol != "1.00" && *protocol != "2.00")
        throw UsageError("--protocol is 1.00 or 2.00, not '" + *protocol + "'");
    return {WholeNumberOption(arguments, "bus"), protocol == "1.00"};
}

// --protocol 1.00 with a number beyond 1.00's range: a protocol 2.00 bridge refuses it as the
// window does with Shift held, and a protocol 1.00 bridge, which the window would upgrade
// whatever Shift says, must not leave 1.00 when 1.00 was asked.
bool BeyondProtocol1(const BusStore& bus) {
    return bus.backToProtocol1 && (bus.number < 0 || bus.number > kHighestProtocol1Bus);
}

// --protocol 2.00 for a protocol 1.00 bridge with a number that 1.00 itself takes: the window
// upgrades a bridge only with a number above 1.00's range, so no such store is offered.
bool AsksUpgradeWithinProtocol1(const Arguments& arguments, const BridgeEntry& bridge) {
    if (arguments.Value("protocol") != "2.00" || (bridge.busId & kFamilyMask) != kProtocol1Family)
        return false;
    const int64_t number = BusOption(arguments).number;
    return number >= 0 && number <= kHighestProtocol1Bus;
}

BridgeCore::StoreResult Store(BridgeCore& core, uint64_t mac, const Arguments& arguments) {
    const BridgeCore::Answer answer =
        arguments.Has("yes") ? BridgeCore::Answer::Yes : BridgeCore::Answer::NotAsked;
    if (arguments.Has("bit-rate"))
        return core.StoreBitRate(mac, WholeNumberOption(arguments, "bit-rate"));
    if (arguments.Has("bus")) {
        const BusStore bus = BusOption(arguments);
        return core.StoreBusNumber(mac, bus.number, bus.backToProtocol1, answer);
    }
    return core.StoreStaticIp(mac, StaticAddressOption(arguments), answer);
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

// The bridge's report is printed when it is the value asked; otherwise both are named.
int Confirm(uint64_t mac, bool taken, const std::string& reported, const std::string& asked) {
    if (!taken) {
        PrintDiagnostic(MacText(mac) + " reports " + reported + ", but " + asked + " was asked");
        return kFailed;
    }
    PrintLine(MacText(mac) + "  " + reported);
    return kDone;
}

// The static address as the bridge tells it when asked. Switched off, only the switch is the
// value asked: what address a bridge keeps beside it is its own.
int ConfirmStaticAddress(BridgeSession& session, uint64_t mac, std::optional<uint32_t> asked) {
    const auto reply = session.AskAndWait(mac, Query::StaticIp);
    if (!reply) return ReportNotHeard(mac);
    const auto* read = std::get_if<StaticIpRead>(&*reply);
    if (!read) return ReportNoAnswer(*reply);
    const bool on = read->reply.enabled != 0;
    const std::string reported = StaticAddressText(read->reply.address, on);
    if (!asked) return Confirm(mac, !on, reported, "static address off");
    return Confirm(mac, on && read->reply.address == *asked, reported,
                   StaticAddressText(*asked, true));
}

// What the bridge reports once heard again, beside the value asked: its next heartbeat tells
// the bus number and the bit rate; the static address is asked from it. before: the bridge as
// heard before the store.
int ConfirmStoredValue(BridgeSession& session, const BridgeEntry& before,
                       const Arguments& arguments) {
    const uint64_t mac = before.mac;
    const auto bridge = session.WaitForBridge(mac, BridgeSession::Clock::now() + kBridgeWait);
    if (!bridge) {
        PrintDiagnostic("the store went out, but " + MacText(mac) + " was not heard again");
        return kFailed;
    }
    if (arguments.Has("bit-rate")) {
        const int64_t asked = WholeNumberOption(arguments, "bit-rate");
        return Confirm(mac, bridge->bitRate == asked, BitRateText(bridge->bitRate),
                       BitRateText(asked));
    }
    if (arguments.Has("bus")) {
        const BusStore bus = BusOption(arguments);
        const uint64_t asked =
            ChooseBusNumber(before.busId, bus.number, bus.backToProtocol1).newBusId;
        return Confirm(mac, bridge->busId == asked, BusText(bridge->busId), BusText(asked));
    }
    return ConfirmStaticAddress(session, mac, StaticAddressOption(arguments));
}

}  // namespace

int RunSet(const Arguments& arguments) {
    const uint64_t mac = MacOperand(arguments);
    int changes = 0;
    for (const char* option : {"bit-rate", "static-ip", "static-off", "bus"})
        changes += arguments.Has(option);
    if (changes != 1)
        throw UsageError("give one of --bit-rate, --static-ip, --static-off and --bus");
    if (arguments.Has("protocol") && !arguments.Has("bus"))
        throw UsageError("--protocol goes with --bus");
    // A wrong number, address or protocol is refused before any bridge is listened for.
    if (arguments.Has("bit-rate")) WholeNumberOption(arguments, "bit-rate");
    if (arguments.Has("static-ip")) StaticAddressOption(arguments);
    if (arguments.Has("bus") && BeyondProtocol1(BusOption(arguments))) {
        PrintDiagnostic(BusNumberRangeText(kHighestProtocol1Bus));
        return kUsage;
    }

    BridgeSession session(arguments.Has("verbose"));
    const HeardBridge heard = WaitUntilHeard(session, mac);
    if (!heard.bridge) return heard.status;
    if (AsksUpgradeWithinProtocol1(arguments, *heard.bridge)) {
        PrintDiagnostic("a protocol 1.00 bridge goes to 2.00 only with a bus number from 16 to 63");
        return kUsage;
    }
    const BridgeCore::StoreResult result = Store(session.core(), mac, arguments);
    switch (result.kind) {
        case BridgeCore::StoreResult::Sent:
            return ConfirmStoredValue(session, *heard.bridge, arguments);
        case BridgeCore::StoreResult::BridgeGone:
            return ReportNotHeard(mac);
        case BridgeCore::StoreResult::Failed:
            PrintDiagnostic(result.text);
            return kFailed;
        case BridgeCore::StoreResult::Refused:
            PrintDiagnostic(result.text);
            return kUsage;
        case BridgeCore::StoreResult::Question:
        case BridgeCore::StoreResult::Declined:
            return RefuseUnconfirmed(result.text);
    }
    return kFailed;
}

}  // namespace orvanel::cli
