#pragma once

#include <cstdint>

#include "cli/Arguments.h"
#include "cli/BridgeFields.h"
#include "cli/BridgeSession.h"

// What the subcommands share: their operands, and for those that work on one bridge, how it
// is found and reported.

namespace orvanel::cli {

// Throws UsageError when the command was given an operand: it takes none.
void NoOperands(const Arguments& arguments);

// When listening ends: --wait SECONDS (2 unless given) from now, so that opening the
// transport counts in the wait.
BridgeSession::Clock::time_point ListeningDeadline(const Arguments& arguments);

// The one operand, a MAC. Throws UsageError.
uint64_t MacOperand(const Arguments& arguments);

// Waits for the bridge to be heard; when it is not, says why: the transport's failure
// (kFailed) or that no such bridge was heard (kBridgeNotFound).
struct HeardBridge {
    std::optional<BridgeEntry> bridge;
    int status;
};
HeardBridge WaitUntilHeard(BridgeSession& session, uint64_t mac);

// Says that no bridge with this MAC is heard: kBridgeNotFound.
int ReportNotHeard(uint64_t mac);
std::string NotHeardText(uint64_t mac);

// A query's outcome other than its reply, told on standard error: kFailed.
int ReportNoAnswer(const BridgeEvent& event);
// Its words: the transport's failure, or the window's warning that no reply came.
std::string NoAnswerText(const BridgeEvent& event);

// The bridge with its active mark and the name of its interface, as they are now.
BridgeFields Describe(BridgeSession& session, const BridgeEntry& bridge);

}  // namespace orvanel::cli
