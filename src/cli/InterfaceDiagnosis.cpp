/*
 * Picks the devices that could face bridges and works out, for each, where heartbeats are lost.
 * CandidateDevices comes first: its listened addresses decide whether the caller has a hearing to
 * pass to Diagnose. Diagnose then adds findings from the device's state, from its sockets' errors
 * and from senders that were captured but not heard. The finished report holds all that Lines and
 * Json need, so neither asks the system again.
 */
#include "cli/InterfaceDiagnosis.h"

#include <algorithm>
#include <bit>

#include "bridges/BridgeProtocol.h"
#include "cli/Output.h"
#include "platform/Ipv4.h"
#include "platform/ReversePathFilter.h"
#include "platform/Socket.h"
#include "transport/LocalInterfaces.h"

// The findings of one device, in the order they would have to be fixed: the device, its
// addresses' sockets, then the heartbeats that arrive at it but not at the program.

namespace orvanel::cli {

namespace {

std::string WithPrefix(uint32_t address, uint32_t mask) {
    return platform::FormatIpv4(address) + "/" + std::to_string(std::popcount(mask));
}

std::string Joined(const std::vector<std::string>& parts, const std::string& separator) {
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : separator) + part;
    return text;
}

std::string Listed(const std::vector<uint32_t>& addresses) {
    std::vector<std::string> dotted;
    for (const uint32_t address : addresses) dotted.push_back(platform::FormatIpv4(address));
    return Joined(dotted, ", ");
}

// Ends in a colon and a space because each caller goes on with the cause.
std::string LostText(const std::vector<uint32_t>& senders) {
    return "heartbeats from " + Listed(senders) + " reach the network card but not this program: ";
}

// A link is only asked about when the device is up, so "down" and "no-carrier" never come
// together. The address is checked on its own: a device that is down and has no address gets two
// findings.
std::vector<Finding> DeviceFindings(const CandidateDevice& candidate) {
    const std::string& name = candidate.device.name;
    std::vector<Finding> findings;
    if (!candidate.device.up)
        findings.push_back({"down", "the interface is down",
                            "switch it on (on Linux: sudo ip link set " + name + " up)"});
    else if (!candidate.device.carrier)
        findings.push_back(
            {"no-carrier", "no link: no cable, or the device at its other end is off",
             "plug the cable in, and switch on the bridge or switch at its other end"});
    if (candidate.addresses.empty())
        findings.push_back({"no-address", "no IPv4 address",
                            "give it an IPv4 address on the bridges' network, by DHCP or by hand"});
    return findings;
}

// Gives at most one finding per address. The join error is read only when the bind succeeded,
// since without a socket no join was tried and its 0 says nothing.
std::vector<Finding> SocketFindings(const DeviceHearing& hearing) {
    std::vector<Finding> findings;
    for (const AddressListening& address : hearing.addresses) {
        const std::string on = " on " + platform::FormatIpv4(address.row.address) + ": ";
        if (address.bindError != 0)
            findings.push_back(
                {"not-listening",
                 "cannot listen for heartbeats" + on + platform::SocketErrorText(address.bindError),
                 platform::IsAddressInUse(address.bindError)
                     ? "stop the program that holds UDP port " + std::to_string(kBridgePort) +
                           " without sharing it"
                     : "the system's reason says why it cannot"});
        else if (address.joinError != 0)
            findings.push_back(
                {"not-joined",
                 "cannot join the group " + std::string(kGroupAddress) + on +
                     platform::SocketErrorText(address.joinError),
                 "the system refused the membership; on Linux the number of memberships is "
                 "limited by net.ipv4.igmp_max_memberships (sysctl)"});
    }
    return findings;
}

bool OnSubnetOf(uint32_t sender, const std::vector<platform::InterfaceRow>& addresses) {
    return std::ranges::any_of(addresses, [sender](const platform::InterfaceRow& row) {
        return (sender & row.mask) == (row.address & row.mask);
    });
}

// Called only with a filter other than 0, so any value but 1 can be worded as loose. The text
// lists every setting with its value, since the fix has to write 0 to all of them: clearing one
// would leave another in force.
Finding ReversePathFinding(const std::vector<uint32_t>& senders,
                           const std::vector<platform::ReversePathSetting>& settings, int filter,
                           const std::vector<platform::InterfaceRow>& addresses) {
    std::vector<std::string> values, places, subnets;
    for (const auto& setting : settings) {
        values.push_back(setting.place + " = " + std::to_string(setting.value));
        places.push_back(setting.place);
    }
    for (const auto& row : addresses)
        subnets.push_back(WithPrefix(row.address & row.mask, row.mask));
    return {"reverse-path",
            LostText(senders) + "they come from outside this interface's subnets, and " +
                (filter == 1 ? "strict" : "loose") + " reverse-path filtering drops them (" +
                Joined(values, ", ") + ")",
            "write 0 to " + Joined(places, " and ") + ", or give the bridges addresses on " +
                Joined(subnets, " or ")};
}

// The senders seen arriving at the device of which the group sockets took nothing: dropped on
// the way, by the reverse-path check when they are outside the device's subnets and it is on,
// otherwise by a firewall rule.
std::vector<Finding> DroppedFindings(const CandidateDevice& candidate,
                                     const DeviceHearing& hearing) {
    const auto settings = platform::ReadReversePathSettings(candidate.device.name);
    // The highest value counts, as Linux itself takes the larger of the setting for all interfaces
    // and the device's own: 0 and 2 give 2. With no settings read it stays 0, and every dropped
    // sender is put down to a firewall rule.
    int filter = 0;
    for (const auto& setting : settings) filter = std::max(filter, setting.value);
    std::vector<uint32_t> foreign, local;
    for (const auto& [sender, count] : hearing.arrived) {
        if (hearing.heard.contains(sender)) continue;
        (filter != 0 && !OnSubnetOf(sender, candidate.addresses) ? foreign : local)
            .push_back(sender);
    }
    std::vector<Finding> findings;
    if (!foreign.empty())
        findings.push_back(ReversePathFinding(foreign, settings, filter, candidate.addresses));
    if (!local.empty())
        findings.push_back({"firewall", LostText(local) + "a firewall rule drops them",
                            "let in UDP to " + std::string(kGroupAddress) + " port " +
                                std::to_string(kBridgePort) +
                                " (nft list ruleset or iptables -L INPUT -n shows the rules)"});
    return findings;
}

std::string HeardText(const std::map<uint32_t, int>& heard) {
    std::vector<uint32_t> senders;
    for (const auto& [sender, count] : heard) senders.push_back(sender);
    return senders.empty() ? "no heartbeats heard" : "heartbeats heard from " + Listed(senders);
}

nlohmann::json CountsJson(const std::map<uint32_t, int>& counts) {
    // Made an object explicitly, because a default json value is null and an empty map has to come
    // out as {}.
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [sender, count] : counts) object[platform::FormatIpv4(sender)] = count;
    return object;
}

}  // namespace

std::vector<CandidateDevice> CandidateDevices() {
    const auto rows = platform::ReadInterfaceTable();
    std::vector<CandidateDevice> candidates;
    for (const platform::NetworkDevice& device : platform::ReadNetworkDevices()) {
        CandidateDevice candidate{device, {}, {}};
        for (const platform::InterfaceRow& row : rows) {
            if (row.device != device.name) continue;
            const auto leftOut = LeftOutBecause(row);
            // These two reasons drop the row altogether. Any other reason keeps the address in the
            // report but does not listen on it. The words are compared as text, so they must stay
            // equal to what LeftOutBecause returns.
            if (leftOut == "loopback" || leftOut == "no address") continue;
            candidate.addresses.push_back(row);
            if (!leftOut) candidate.listenedAddresses.push_back(row);
        }
        // An Ethernet device is kept even without addresses, so that its missing address can be
        // reported; any other device needs at least one.
        if (device.ethernet || !candidate.addresses.empty())
            candidates.push_back(std::move(candidate));
    }
    return candidates;
}

InterfaceReport Diagnose(const CandidateDevice& candidate,
                         const std::optional<DeviceHearing>& hearing) {
    InterfaceReport report{candidate, hearing, DeviceFindings(candidate), std::nullopt};
    // Without a hearing only the device's own state can be judged, and notChecked stays empty.
    if (!hearing) return report;
    std::ranges::move(SocketFindings(*hearing), std::back_inserter(report.findings));
    // When the capture failed, an empty arrived map does not mean that nothing arrived. The
    // comparison is therefore left out and the reason noted, rather than letting the lack of a
    // finding pass for a completed check.
    if (hearing->captureError != 0)
        report.notChecked =
            "not checked whether heartbeats reach the network card: " +
            (platform::IsNoRight(hearing->captureError)
                 ? std::string("that needs the right to capture packets (CAP_NET_RAW, as root)")
                 : platform::SocketErrorText(hearing->captureError));
    else
        std::ranges::move(DroppedFindings(candidate, *hearing),
                          std::back_inserter(report.findings));
    return report;
}

std::vector<std::string> InterfaceReport::Lines() const {
    std::string first = candidate.device.name;
    for (const auto& row : candidate.addresses) first += " " + WithPrefix(row.address, row.mask);
    first += ": " + (hearing ? HeardText(hearing->heard) : std::string("not listened on"));
    std::vector<std::string> lines = {first};
    for (const Finding& finding : findings) {
        lines.push_back("  " + finding.text);
        lines.push_back("  fix: " + finding.fix);
    }
    if (notChecked) lines.push_back("  " + *notChecked);
    // Done last, over the finished lines, so that the device name is covered both in the first
    // line and where a fix quotes it.
    for (std::string& line : lines) line = ControlsEscaped(line);
    return lines;
}

nlohmann::json InterfaceReport::Json() const {
    nlohmann::json addresses = nlohmann::json::array(), found = nlohmann::json::array();
    for (const auto& row : candidate.addresses)
        addresses.push_back(WithPrefix(row.address, row.mask));
    for (const Finding& finding : findings) found.push_back(finding.Json());
    // Keeps two cases apart in "arrived": {} when the capture ran and took nothing, null when
    // there was no capture to tell. "heard" is {} also for a device not listened on, so "listened"
    // has to be read with it.
    const bool captured = hearing && hearing->captureError == 0;
    return {{"name", candidate.device.name},
            {"addresses", addresses},
            {"up", candidate.device.up},
            {"carrier", candidate.device.carrier},
            {"listened", hearing.has_value()},
            {"heard", hearing ? CountsJson(hearing->heard) : nlohmann::json::object()},
            {"arrived", captured ? CountsJson(hearing->arrived) : nlohmann::json()},
            {"notChecked", notChecked ? nlohmann::json(*notChecked) : nlohmann::json()},
            {"findings", found}};
}

}  // namespace orvanel::cli
