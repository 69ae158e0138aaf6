#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "bridges/BridgeEntry.h"
#include "bridges/ConfigCommand.h"

namespace orvanel {

// What the bridge core tells a front end, in the order it happened.

// A bridge heard for the first time, at this position of the list.
struct BridgeAdded {
    BridgeEntry bridge;
    size_t position;
    bool active;  // the bridge that this PC's other CAN software uses
};
// A bridge whose heartbeats stopped.
struct BridgeGone {
    uint64_t mac;
};
// Discovery started again: every bridge is forgotten until it is heard anew.
struct BridgesCleared {};
// Another bridge is the active one now: the stored identity that marks it.
struct ActiveBridgeChanged {
    int32_t port;
    uint64_t busId;
};
// Replies of the bridge that was asked.
struct StaticIpRead {
    uint64_t mac;
    StaticIpReply reply;
};
struct FirmwareVersionRead {
    uint64_t mac;
    FirmwareVersionReply reply;
};
// A query went unanswered, once repeated: kNoReplyText says so.
struct NoReply {};
// The transport failed, in its own words.
struct TransportFailed {
    std::string text;
};

using BridgeEvent = std::variant<BridgeAdded, BridgeGone, BridgesCleared, ActiveBridgeChanged,
                                 StaticIpRead, FirmwareVersionRead, NoReply, TransportFailed>;

inline constexpr char kNoReplyText[] = "Failed to read bridge settings or out of date firmware";

}  // namespace orvanel
