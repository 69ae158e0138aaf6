#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "bridges/BridgeEntry.h"
#include "bridges/ConfigCommand.h"
#include "platform/InterfaceTable.h"

namespace orvanel::cli {

// What a bridge's heartbeat tells, as list and show print it: the line's words and the JSON
// object's fields (their names are part of orvanelctl's interface to scripts).
struct BridgeFields {
    BridgeEntry bridge;
    bool active;
    std::string interfaceName;  // of the local interface that hears it; empty when unknown

    std::string Line() const;
    nlohmann::json Json() const;
};

// The fields that show adds to the object from the bridge's replies: "staticIp" and
// "staticIpEnabled"; "firmwareVersion" and "firmwareBuild".
void AddStaticAddress(nlohmann::json& object, const StaticIpReply& reply);
void AddFirmware(nlohmann::json& object, const FirmwareVersionReply& reply);

// The bridge with the name of the interface, from the system's table, whose address hears it.
BridgeFields FieldsOf(const BridgeEntry& bridge, bool active,
                      const std::vector<platform::InterfaceRow>& interfaces);

}  // namespace orvanel::cli
