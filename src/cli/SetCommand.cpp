#include "cli/BridgeSession.h"
#include "cli/CommandSupport.h"
#include "cli/Commands.h"
#include "cli/ExitStatus.h"
#include "cli/Output.h"
#include "cli/StoreRequest.h"
#include "platform/Ipv4.h"

// orvanelctl set: one of the window's three stores, with its rules and texts. Where the window
// would ask, --yes answers; without it nothing is sent. Numbers are whole and decimal, unlike
// the window's fields. After the store the bridge is heard anew, and what it reports then is
// printed when it is the value asked; otherwise both are named and the store failed.

namespace orvanel::cli {

namespace {

// A store that did not come to the value asked: why, on standard error.
int Report(const StoreOutcome& outcome) {
    PrintDiagnostic(outcome.text);
    return outcome.status;
}

std::optional<uint32_t> StaticAddressOption(const Arguments& arguments) {
    if (arguments.Has("static-off")) return std::nullopt;
    const std::string text = *arguments.Value("static-ip");
    const auto address = platform::ParseIpv4(text);
    if (!address) throw UsageError("not an IPv4 address: '" + text + "'");
    return address;
}

// The store the options ask. Throws UsageError for a wrong number, address or protocol.
StoreRequest RequestOf(const Arguments& arguments) {
    if (arguments.Has("bit-rate")) return BitRateRequest{WholeNumberOption(arguments, "bit-rate")};
    if (!arguments.Has("bus")) return StaticIpRequest{StaticAddressOption(arguments)};
    const auto protocol = arguments.Value("protocol");
    if (protocol && *protocol != "1.00" && *protocol != "2.00")
        throw UsageError("--protocol is 1.00 or 2.00, not '" + *protocol + "'");
    return BusRequest{WholeNumberOption(arguments, "bus"), protocol};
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
    const StoreRequest request = RequestOf(arguments);
    if (const auto refusal = RefusalOfRequest(request)) {
        PrintDiagnostic(*refusal);
        return kUsage;
    }

    BridgeSession session(arguments.Has("verbose"));
    const HeardBridge heard = WaitUntilHeard(session, mac);
    if (!heard.bridge) return heard.status;
    const BridgeCore::Answer answer =
        arguments.Has("yes") ? BridgeCore::Answer::Yes : BridgeCore::Answer::NotAsked;
    if (const auto unsent = CheckRequest(session.core(), *heard.bridge, request, answer))
        return Report(UnsentOutcome(*unsent));
    const StoreOutcome outcome = StoreAndReadBack(session, *heard.bridge, request, answer);
    if (outcome.status != kDone) return Report(outcome);
    PrintLine(MacText(mac) + "  " + outcome.text);
    return kDone;
}

}  // namespace orvanel::cli
