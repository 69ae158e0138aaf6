#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "bridges/BridgeEntry.h"
#include "cli/BridgeSession.h"
#include "core/BridgeCore.h"

// One of the window's three stores as set and apply ask it of a bridge: the checks made
// before it is sent, the sending, and the bridge's report read back afterwards.

namespace orvanel::cli {

struct BitRateRequest {
    int64_t kbps;
};
// Nothing switches the static address off.
struct StaticIpRequest {
    std::optional<uint32_t> address;
};
// protocol: "1.00" numbers a protocol 2.00 bridge's bus as 1.00 again, as Shift does in the
// window, or keeps a 1.00 bridge at 1.00; "2.00" keeps a bridge at 2.00 or upgrades a 1.00
// bridge, which only a bus number above 1.00's range does; nothing: the window's own choice.
struct BusRequest {
    int64_t number;
    std::optional<std::string> protocol;
};
using StoreRequest = std::variant<BitRateRequest, StaticIpRequest, BusRequest>;

// The refusal that needs no bridge to be heard: a bus number beyond protocol 1.00's range
// with 1.00 asked, in the window's words.
std::optional<std::string> RefusalOfRequest(const StoreRequest& request);

// What keeps the store from going out to the bridge as heard: a refusal or a question that
// only the answer Yes gets past, in the window's words; nothing when it may be sent.
std::optional<BridgeCore::StoreResult> CheckRequest(const BridgeCore& core,
                                                    const BridgeEntry& bridge,
                                                    const StoreRequest& request,
                                                    BridgeCore::Answer answer);

// What came of a store: kDone and the value that the bridge reports once heard again, when it
// is the one asked; otherwise the status and the text that says why not.
struct StoreOutcome {
    int status;
    std::string text;
};

// A store that the check kept back: kUsage, with the window's words, and for a question what
// answers it.
StoreOutcome UnsentOutcome(const BridgeCore::StoreResult& result);

// Sends the store, which starts discovery again, and waits until the bridge is heard again:
// its next heartbeat tells the bus number and the bit rate; the static address is asked from
// it. bridge: as heard before the store.
StoreOutcome StoreAndReadBack(BridgeSession& session, const BridgeEntry& bridge,
                              const StoreRequest& request, BridgeCore::Answer answer);

}  // namespace orvanel::cli
