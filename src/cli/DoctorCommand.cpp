/*
 * Listens on the candidate devices, diagnoses each from what it heard, checks the BOOTP and TFTP
 * server ports, and prints the findings as JSON or as lines. Listening comes first because each
 * device's diagnosis needs its hearing. The exit status rests on the findings alone, whichever
 * form is printed.
 */
#include "bridges/BridgeProtocol.h"
#include "cli/CommandSupport.h"
#include "cli/Commands.h"
#include "cli/ExitStatus.h"
#include "cli/InterfaceDiagnosis.h"
#include "cli/Output.h"
#include "cli/PortDiagnosis.h"

// orvanelctl doctor: what keeps the bridges' heartbeats away from this PC, device by device,
// and whether the firmware loader's ports can be opened; each thing found with what to do
// about it.

namespace orvanel::cli {

namespace {

const Finding kNoInterface{"no-interface", "no network interface but loopback",
                           "connect this PC to the bridges' network"};

}  // namespace

int RunDoctor(const Arguments& arguments) {
    NoOperands(arguments);
    // Taken before the devices are read, so that reading them counts in the wait.
    const auto deadline = ListeningDeadline(arguments);
    const std::vector<CandidateDevice> candidates = CandidateDevices();
    std::vector<WatchedDevice> watched;
    for (const CandidateDevice& candidate : candidates)
        if (!candidate.listenedAddresses.empty())
            watched.push_back({candidate.device.name, candidate.listenedAddresses});
    std::vector<DeviceHearing> hearings = ListenForHeartbeats(watched, deadline);

    std::vector<InterfaceReport> interfaces;
    // The hearings hold only the watched devices, in candidate order, so this iterator moves on
    // only for a candidate with listened addresses. With A and C listened on and B not, A takes
    // the first hearing, B none and C the second. The condition below must stay the same as the
    // one that filled the watched list, or devices would get each other's hearings.
    auto hearing = hearings.begin();
    for (const CandidateDevice& candidate : candidates)
        interfaces.push_back(Diagnose(candidate, candidate.listenedAddresses.empty()
                                                     ? std::nullopt
                                                     : std::optional(std::move(*hearing++))));
    const std::vector<PortReport> ports = {
        CheckPort(kBootpServerPort, "BOOTP",
                  "another BOOTP or DHCP server (dnsmasq, isc-dhcp-server, a virtual machine "
                  "manager's network) or another upgrade"),
        CheckPort(kTftpServerPort, "TFTP", "another TFTP server (tftpd-hpa, dnsmasq)")};
    std::vector<Finding> general;
    if (candidates.empty()) general.push_back(kNoInterface);

    // Only findings count: a report whose notChecked is set but which has no findings leaves the
    // status at kDone.
    bool found = !general.empty();
    for (const auto& report : interfaces) found = found || !report.findings.empty();
    for (const auto& report : ports) found = found || !report.findings.empty();

    if (arguments.Has("json")) {
        // The three arrays are made up front, so a script finds each key even when there is
        // nothing under it.
        nlohmann::json document = {{"findings", nlohmann::json::array()},
                                   {"interfaces", nlohmann::json::array()},
                                   {"ports", nlohmann::json::array()}};
        for (const Finding& finding : general) document["findings"].push_back(finding.Json());
        for (const auto& report : interfaces) document["interfaces"].push_back(report.Json());
        for (const auto& report : ports) document["ports"].push_back(report.Json());
        PrintJson(document);
    } else {
        for (const Finding& finding : general) {
            PrintLine(finding.text);
            PrintLine("  fix: " + finding.fix);
        }
        for (const auto& report : interfaces)
            for (const std::string& line : report.Lines()) PrintLine(line);
        for (const auto& report : ports)
            for (const std::string& line : report.Lines()) PrintLine(line);
    }
    return found ? kSomethingFound : kDone;
}

}  // namespace orvanel::cli
