/*
 * Tests whether a UDP port can be opened by binding it, and tells the result as text or JSON.
 * CheckPort sorts a failed bind into three cases: the port is held, the right to it is lacking, or
 * anything else; the owners are looked up only in the first. A report without findings means a
 * free port, and both Lines and Json go by that.
 */
#include "cli/PortDiagnosis.h"

#include "cli/Output.h"
#include "platform/Socket.h"

namespace orvanel::cli {

namespace {

// A socket bound to the wildcard address shares the port with no other socket, whatever
// address or device that one is bound to: the bind fails while any holds it.
int BindError(uint16_t port) {
    platform::Socket socket = platform::Socket::Udp();
    // The steps stop at the first that fails, so the error read next is that step's. Exclusive use
    // has to be set before the bind to count for it.
    if (socket.valid() && socket.SetExclusivePort() && socket.Bind(0, port)) return 0;
    return platform::LastSocketError();
}

std::string Holders(const std::vector<platform::SocketOwner>& owners) {
    // The bind can find the port in use while the lookup names no owner.
    if (owners.empty()) return "another program";
    std::string text;
    for (const auto& owner : owners)
        text += (text.empty() ? "" : ", ") + owner.program + " (process " +
                std::to_string(owner.process) + ")";
    return text;
}

}  // namespace

PortReport CheckPort(uint16_t port, const std::string& service, const std::string& usualHolders) {
    PortReport report{port, service, {}, {}};
    const int error = BindError(port);
    if (error == 0) return report;
    if (platform::IsAddressInUse(error)) {
        // May come back empty; the finding is made all the same, so the port still counts as not
        // free.
        report.heldBy = platform::UdpPortOwners(port);
        report.findings.push_back({"port-held", "held by " + Holders(report.heldBy),
                                   "let it end, or stop it, before upgrading bridges: " +
                                       usualHolders + " would take the boot loaders' requests"});
    } else if (platform::IsNoRight(error)) {
        report.findings.push_back(
            {"port-no-right", "not ours to open: this program lacks the right to it",
             "give the programs the right as the Debian package does (sudo setcap "
             "cap_net_bind_service=ep /usr/bin/orvanel, and the same for orvanelctl)"});
    } else {
        report.findings.push_back({"port-unusable",
                                   "cannot be opened: " + platform::SocketErrorText(error),
                                   "firmware upgrades need it: the system's reason says why not"});
    }
    return report;
}

std::vector<std::string> PortReport::Lines() const {
    const std::string start = "port " + std::to_string(port) + " (" + service + "): ";
    if (findings.empty()) return {start + "free"};
    std::vector<std::string> lines;
    for (const Finding& finding : findings) {
        // The text may hold program names, which come from the system and could carry control
        // characters.
        lines.push_back(ControlsEscaped(start + finding.text));
        lines.push_back("  fix: " + finding.fix);
    }
    return lines;
}

nlohmann::json PortReport::Json() const {
    // Made as arrays from the start, so that an empty list is written as [] and not as null.
    nlohmann::json holders = nlohmann::json::array(), found = nlohmann::json::array();
    for (const auto& owner : heldBy)
        holders.push_back({{"process", owner.process}, {"program", owner.program}});
    for (const Finding& finding : findings) found.push_back(finding.Json());
    return {{"port", port},
            {"service", service},
            {"free", findings.empty()},
            {"heldBy", holders},
            {"findings", found}};
}

}  // namespace orvanel::cli
