/*
 * Checks the operands of subcommands and turns a wait or a query on one bridge into a result, or a
 * diagnostic with its exit status. Wrong operands are thrown as UsageError, while a bridge or
 * transport that fails is reported by return value. The Text functions only build the words and
 * the Report functions print them, so a caller that gathers its own outcomes can use the words
 * alone.
 */
#include "cli/CommandSupport.h"

#include <variant>

#include "cli/ExitStatus.h"
#include "cli/MacArgument.h"
#include "cli/Output.h"

namespace orvanel::cli {

void NoOperands(const Arguments& arguments) {
    if (!arguments.operands.empty())
        throw UsageError("unexpected operand '" + arguments.operands[0] + "'");
}

BridgeSession::Clock::time_point ListeningDeadline(const Arguments& arguments) {
    constexpr std::chrono::seconds kDefaultWait{2};
    return BridgeSession::Clock::now() + SecondsOption(arguments, "wait", kDefaultWait);
}

// The count is checked before the MAC is parsed, so with two operands the second is named even
// when the first is malformed.
uint64_t MacOperand(const Arguments& arguments) {
    if (arguments.operands.empty()) throw UsageError("missing MAC");
    if (arguments.operands.size() > 1)
        throw UsageError("unexpected operand '" + arguments.operands[1] + "'");
    const auto mac = ParseMac(arguments.operands[0]);
    if (!mac) throw UsageError("not a MAC: '" + arguments.operands[0] + "'");
    return *mac;
}

HeardBridge WaitUntilHeard(BridgeSession& session, uint64_t mac) {
    const auto bridge = session.WaitForBridge(mac, BridgeSession::Clock::now() + kBridgeWait);
    if (bridge) return {bridge, kDone};
    // A failed transport also leaves the bridge unheard, so it is looked at first: otherwise its
    // failure would be reported as kBridgeNotFound.
    if (session.transportFailure()) {
        PrintDiagnostic(*session.transportFailure());
        return {std::nullopt, kFailed};
    }
    return {std::nullopt, ReportNotHeard(mac)};
}

int ReportNotHeard(uint64_t mac) {
    PrintDiagnostic(NotHeardText(mac));
    return kBridgeNotFound;
}

std::string NotHeardText(uint64_t mac) {
    return "no bridge " + MacText(mac) + " heard";
}

int ReportNoAnswer(const BridgeEvent& event) {
    PrintDiagnostic(NoAnswerText(event));
    return kFailed;
}

std::string NoAnswerText(const BridgeEvent& event) {
    // get_if gives null for every other kind of event, and all of those are told as a missing
    // reply.
    if (const auto* failed = std::get_if<TransportFailed>(&event)) return failed->text;
    return kNoReplyText;
}

BridgeFields Describe(BridgeSession& session, const BridgeEntry& bridge) {
    const ActiveBridgeSettings active = session.core().activeBridge();
    return FieldsOf(bridge, IsActiveBridge(bridge, active.port, active.busId),
                    platform::ReadInterfaceTable());
}

}  // namespace orvanel::cli
