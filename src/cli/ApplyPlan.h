#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "bridges/BridgeEntry.h"
#include "cli/ApplyFile.h"
#include "cli/StoreRequest.h"
#include "core/BridgeCore.h"

// What apply does to one bridge so that it has the fields its entry asks: only what differs
// from what the bridge reports, as the steps that set and activate take, each checked by the
// window's rules before anything is sent.

namespace orvanel::cli {

// A field as the bridge reports it and as it will be, with show --json's name and values.
struct FieldChange {
    std::string field;
    nlohmann::json before;
    nlohmann::json after;
};

// Making the bridge the active one for this PC's other CAN software.
struct MakeActive {};

struct ApplyStep {
    std::variant<StoreRequest, MakeActive> action;
    std::vector<FieldChange> changes;
};

// A reason why nothing may be sent; a question is one that --yes answers.
struct Refusal {
    std::string text;
    bool question;
};

struct BridgePlan {
    BridgeEntry bridge;  // as heard before anything is sent
    std::vector<ApplyStep> steps = {};
    std::vector<Refusal> refusals = {};
    // Where the entry gives them: the static address that will be on, and the bus ("protocol
    // 2.00  bus 5") the bridge will have.
    std::optional<uint32_t> staticAddressAfter = {};
    std::optional<std::string> busAfter = {};
};

// What the plan needs beside the entry and the bridge.
struct PlanContext {
    const BridgeCore& core;
    BridgeCore::Answer answer;
    bool otherMadeActive;  // another entry makes its bridge the active one
};

// reported: the bridge's fields as show --json prints them; those of the static address and of
// the firmware only when the entry gives any of them.
BridgePlan PlanBridge(const WantedBridge& wanted, const BridgeEntry& bridge,
                      const nlohmann::json& reported, const PlanContext& context);

// Two bridges that would share a static address or a bus, each pair in a text.
std::vector<std::string> SharedSettings(const std::vector<BridgePlan>& plans);

}  // namespace orvanel::cli
