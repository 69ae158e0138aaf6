/*
 * Compares what the file wants of a bridge with what the bridge reports, and turns the differences
 * into steps to run in order or refusals to show. PlanBridge hands one bridge to a Planner, whose
 * methods each handle a group of fields and add to the same plan_. Nothing is sent or stored here.
 * A plan can hold steps and refusals at once, so a caller must check the refusals before running
 * any step. SharedSettings then compares the finished plans with one another, using the address
 * and bus that each plan noted.
 */
#include "cli/ApplyPlan.h"

#include <algorithm>

#include "bridges/BusDescription.h"
#include "bridges/BusNumberChoice.h"
#include "platform/Ipv4.h"

namespace orvanel::cli {

namespace {

// Fields that show prints but no store changes: the file may only repeat them.
constexpr const char* kReadOnlyFields[] = {"address", "interface", "interfaceAddress",
                                           "firmwareVersion", "firmwareBuild"};

// Builds one bridge's plan, a group of fields at a time.
class Planner {
public:
    // Keeps references to the entry, the report and the context, which must outlive the planner;
    // PlanBridge uses it up within one expression.
    Planner(const WantedBridge& wanted, const BridgeEntry& bridge, const nlohmann::json& reported,
            const PlanContext& context)
        : fields_(wanted.fields), reported_(reported), context_(context), plan_{bridge} {}

    // PlanActive has to come after PlanBus, because it searches the steps planned so far for a bus
    // change. The steps run in the order in which they are added here.
    BridgePlan Plan() {
        PlanReadOnlyFields();
        PlanStaticAddress();
        PlanBus();
        PlanBitRate();
        PlanActive();
        return plan_;
    }

private:
    void Refuse(const std::string& text) { plan_.refusals.push_back({text, false}); }

    // The store's step when the window's rules let it go out; else why not. True for a step.
    bool AddStore(const StoreRequest& request, std::vector<FieldChange> changes) {
        // A request that only needs the user's consent is refused too, but marked as a question,
        // which lets the caller suggest --yes. The changes of a refused request are dropped.
        const auto unsent = CheckRequest(context_.core, plan_.bridge, request, context_.answer);
        if (unsent) {
            plan_.refusals.push_back(
                {unsent->text, unsent->kind == BridgeCore::StoreResult::Question});
            return false;
        }
        plan_.steps.push_back({request, std::move(changes)});
        return true;
    }

    // The fields whose value, as the file gives it or else as reported, differs from the
    // report, each with both values.
    std::vector<FieldChange> Changes(const nlohmann::json& after) const {
        std::vector<FieldChange> changes;
        // The report must hold every field in after, as at() throws on a missing one.
        for (const auto& [field, value] : after.items())
            if (value != reported_.at(field))
                changes.push_back({field, reported_.at(field), value});
        return changes;
    }

    void PlanReadOnlyFields() {
        // The firmware fields are in the report only when the file gives one of them, so
        // contains() has to be asked before at().
        for (const char* field : kReadOnlyFields)
            if (fields_.contains(field) && fields_[field] != reported_.at(field))
                Refuse("\"" + std::string(field) + "\" cannot be set: the bridge reports " +
                       reported_.at(field).dump() + ", not " + fields_[field].dump());
    }

    // Switched off, the address is not the file's to give: a bridge keeps none of ours then.
    void PlanStaticAddress() {
        if (!fields_.contains("staticIp") && !fields_.contains("staticIpEnabled")) return;
        const bool onNow = reported_.at("staticIpEnabled").get<bool>();
        // What the file leaves out is filled in from the report. Giving only "staticIpEnabled":
        // true therefore stores the address the bridge already reports.
        const nlohmann::json after = {
            {"staticIpEnabled", fields_.value("staticIpEnabled", onNow)},
            {"staticIp", fields_.value("staticIp", reported_.at("staticIp"))}};
        if (!after["staticIpEnabled"].get<bool>()) {
            // Switching off lists only the switch as changed, even if the file gives another
            // address. With the switch already off, a new address is refused only if the file does
            // not mention the switch; beside an explicit false it is passed over.
            if (onNow)
                AddStore(StaticIpRequest{std::nullopt}, {{"staticIpEnabled", true, false}});
            else if (!fields_.contains("staticIpEnabled") &&
                     after["staticIp"] != reported_.at("staticIp"))
                Refuse(
                    "\"staticIp\" is stored only with the static address on: add "
                    "\"staticIpEnabled\": true");
            return;
        }
        const uint32_t address = *platform::ParseIpv4(after["staticIp"].get<std::string>());
        if (address == 0)
            return Refuse(
                "\"staticIp\" 0.0.0.0 switches the static address off: give "
                "\"staticIpEnabled\": false instead");
        // Noted before looking for changes, so that an address the bridge already has still counts
        // when SharedSettings looks for clashes.
        plan_.staticAddressAfter = address;
        if (const auto changes = Changes(after); !changes.empty())
            AddStore(StaticIpRequest{address}, changes);
    }

    // A bridge's protocol stays as it is unless the file names another: for a protocol 1.00
    // bridge a number beyond 1.00's range is then refused, where the window would offer the
    // upgrade.
    void PlanBus() {
        if (!fields_.contains("bus") && !fields_.contains("protocol")) return;
        const nlohmann::json& protocolNow = reported_.at("protocol");
        const nlohmann::json after = {{"protocol", fields_.value("protocol", protocolNow)},
                                      {"bus", fields_.value("bus", reported_.at("bus"))}};
        // Repeating the report is accepted even for an unrecognised protocol or a null bus, which
        // could not be stored. The bus is still noted, for SharedSettings.
        if (Changes(after).empty()) return NoteBusAfter(after);
        if (after["bus"].is_null()) return Refuse("\"bus\" null cannot be stored: give a number");
        std::optional<std::string> protocol;
        // The protocol stays unset only when the file names none and the bridge's own is neither
        // of the two known ones.
        if (fields_.contains("protocol") || protocolNow == "1.00" || protocolNow == "2.00")
            protocol = after["protocol"].get<std::string>();
        if (protocol && protocol != "1.00" && protocol != "2.00")
            return Refuse("\"protocol\" is \"1.00\" or \"2.00\", not \"" + *protocol + "\"");
        const BusRequest request{after["bus"].get<int64_t>(), protocol};
        // The changes are read from the identifier that the store would give. For a 2.00 bridge,
        // bus 3 with "1.00" counts as Shift held, which gives protocol 1.00 bus 3. A number out of
        // range gives identifier 0, which has no bus number, hence the value_or below.
        const BusDescription described = DescribeBus(
            ChooseBusNumber(plan_.bridge.busId, request.number, protocol == "1.00").newBusId);
        const nlohmann::json stored = {{"protocol", described.protocol},
                                       {"bus", described.busNumber.value_or(0)}};
        if (AddStore(request, Changes(stored))) NoteBusAfter(stored);
    }

    void NoteBusAfter(const nlohmann::json& after) {
        // Without a number there is nothing to clash over, so two unrecognised bridges are not
        // taken to share a bus.
        if (after["bus"].is_null()) return;
        plan_.busAfter =
            "protocol " + after["protocol"].get<std::string>() + " bus " + after["bus"].dump();
    }

    void PlanBitRate() {
        if (!fields_.contains("bitRate") || fields_["bitRate"] == reported_.at("bitRate")) return;
        AddStore(BitRateRequest{fields_["bitRate"].get<int64_t>()},
                 {{"bitRate", reported_.at("bitRate"), fields_["bitRate"]}});
    }

    // A new bus number leaves the active bridge unmarked, as in the window, so the active
    // bridge is made active again after it.
    void PlanActive() {
        if (!fields_.contains("active")) return;
        const bool activeNow = reported_.at("active").get<bool>();
        if (!fields_["active"].get<bool>()) {
            // No step is needed when another entry is made active, since that takes the mark from
            // this bridge.
            if (activeNow && !context_.otherMadeActive)
                Refuse(
                    "\"active\": false cannot be stored: give another bridge \"active\": true, "
                    "or run 'orvanelctl activate --loopback-only'");
            return;
        }
        const bool busChanges =
            std::any_of(plan_.steps.begin(), plan_.steps.end(), [](const ApplyStep& step) {
                const auto* store = std::get_if<StoreRequest>(&step.action);
                return store && std::holds_alternative<BusRequest>(*store);
            });
        if (!activeNow)
            plan_.steps.push_back({MakeActive{}, {{"active", false, true}}});
        else if (busChanges)
            plan_.steps.push_back({MakeActive{}, {}});
    }

    const nlohmann::json& fields_;
    const nlohmann::json& reported_;
    const PlanContext& context_;
    BridgePlan plan_;
};

}  // namespace

BridgePlan PlanBridge(const WantedBridge& wanted, const BridgeEntry& bridge,
                      const nlohmann::json& reported, const PlanContext& context) {
    return Planner(wanted, bridge, reported, context).Plan();
}

std::vector<std::string> SharedSettings(const std::vector<BridgePlan>& plans) {
    std::vector<std::string> shared;
    for (auto a = plans.begin(); a != plans.end(); ++a) {
        // Starting after a looks at each pair once; three bridges with one address give three
        // texts. Only settings noted in the plans count, so a bridge whose entry leaves out its
        // address or bus is not compared on it.
        for (auto b = a + 1; b != plans.end(); ++b) {
            const std::string pair =
                MacText(a->bridge.mac) + " and " + MacText(b->bridge.mac) + " would share ";
            // Two empty optionals compare equal, so a value has to be present before the
            // comparison means a clash.
            if (a->staticAddressAfter && a->staticAddressAfter == b->staticAddressAfter)
                shared.push_back(pair + "static address " +
                                 platform::FormatIpv4(*a->staticAddressAfter));
            // The text includes the protocol, so bus 3 of 1.00 and bus 3 of 2.00 do not clash.
            if (a->busAfter && a->busAfter == b->busAfter) shared.push_back(pair + *a->busAfter);
        }
    }
    return shared;
}

}  // namespace orvanel::cli
