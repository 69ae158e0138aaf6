/*
 * Gives one bridge's fields in two forms, a line for people and a JSON object for scripts.
 * FieldsOf joins a heard bridge with its interface's name, and Line or Json then prints the
 * result. AddStaticAddress and AddFirmware extend such an object with values that come from
 * separate replies.
 */
#include "cli/BridgeFields.h"

#include "bridges/BusDescription.h"
#include "cli/Output.h"
#include "platform/Ipv4.h"

namespace orvanel::cli {

std::string BridgeFields::Line() const {
    const BusDescription bus = DescribeBus(bridge.busId);
    std::string line = MacText(bridge.mac) + "  address " + platform::FormatIpv4(bridge.address) +
                       "  interface " +
                       (interfaceName.empty() ? "?" : ControlsEscaped(interfaceName)) + " " +
                       platform::FormatIpv4(bridge.localAddr) + "  protocol " + bus.protocol;
    // A bus without a number is left out of the line, while Json keeps its key with null.
    if (bus.busNumber) line += "  bus " + std::to_string(*bus.busNumber);
    line += "  bit rate " + std::to_string(bridge.bitRate) + " kbps";
    if (active) line += "  ACTIVE";
    return line;
}

// The interface's name goes in as it is, empty when unknown, where Line escapes it or shows "?".
nlohmann::json BridgeFields::Json() const {
    const BusDescription bus = DescribeBus(bridge.busId);
    return {
        {"mac", MacText(bridge.mac)},
        {"address", platform::FormatIpv4(bridge.address)},
        {"interface", interfaceName},
        {"interfaceAddress", platform::FormatIpv4(bridge.localAddr)},
        {"protocol", bus.protocol},
        {"bus", bus.busNumber ? nlohmann::json(*bus.busNumber) : nlohmann::json()},
        {"bitRate", bridge.bitRate},
        {"active", active},
    };
}

void AddStaticAddress(nlohmann::json& object, const StaticIpReply& reply) {
    object["staticIp"] = platform::FormatIpv4(reply.address);
    // Any nonzero value counts as enabled.
    object["staticIpEnabled"] = reply.enabled != 0;
}

void AddFirmware(nlohmann::json& object, const FirmwareVersionReply& reply) {
    object["firmwareVersion"] = VersionText(reply.version);
    object["firmwareBuild"] = reply.build;
}

BridgeFields FieldsOf(const BridgeEntry& bridge, bool active,
                      const std::vector<platform::InterfaceRow>& interfaces) {
    std::string name;
    // The search runs on after a match, so the last row with the address gives the name; with no
    // match it stays empty.
    for (const auto& row : interfaces)
        if (row.address == bridge.localAddr) name = row.device;
    return {bridge, active, name};
}

}  // namespace orvanel::cli
