#include <algorithm>

#include "cli/BridgeSession.h"
#include "cli/CommandSupport.h"
#include "cli/Commands.h"
#include "cli/ExitStatus.h"
#include "cli/Output.h"
#include "platform/Ipv4.h"
#include "platform/Socket.h"

// orvanelctl interfaces: this PC's side of discovery. Every IPv4 address of the system's
// table, either heard on (its socket bound, and joined to the bridges' group or the error
// that stopped the join) with the bridges heard there within the wait, or left out with the
// reason.

namespace orvanel::cli {

namespace {

struct InterfaceReport {
    platform::InterfaceRow row;
    std::optional<std::string> leftOutBecause;
    // For an interface not left out: the error of its socket; empty when it is joined.
    std::string error;
    std::vector<std::string> bridges;

    std::string Line() const {
        std::string line = ControlsEscaped(row.device) + " " + platform::FormatIpv4(row.address) +
                           " netmask " + platform::FormatIpv4(row.mask);
        if (leftOutBecause) return line + "  left out: " + *leftOutBecause;
        line += error.empty() ? "  joined" : "  not joined: " + error;
        line += "  bridges";
        if (bridges.empty()) line += " none";
        for (const auto& mac : bridges) line += " " + mac;
        return line;
    }
    nlohmann::json Json() const {
        nlohmann::json object = {{"name", row.device},
                                 {"address", platform::FormatIpv4(row.address)},
                                 {"netmask", platform::FormatIpv4(row.mask)}};
        if (leftOutBecause) {
            object["leftOut"] = *leftOutBecause;
            return object;
        }
        object["joined"] = error.empty();
        object["error"] = error.empty() ? nlohmann::json() : nlohmann::json(error);
        object["bridges"] = bridges;
        return object;
    }
};

// What the session's transport says of one row of the table.
InterfaceReport Report(const platform::InterfaceRow& row, BridgeSession& session) {
    InterfaceReport report{row, LeftOutBecause(row), "", {}};
    if (report.leftOutBecause) return report;
    const auto listening = session.core().ListeningInterfaces();
    const auto found =
        std::find_if(listening.begin(), listening.end(),
                     [&row](const ListeningInterface& i) { return i.address == row.address; });
    if (found == listening.end())
        report.error = session.transportFailure().value_or("no socket");
    else if (found->joinError != 0)
        report.error = platform::SocketErrorText(found->joinError);
    for (const BridgeEntry& bridge : session.core().bridges())
        if (bridge.localAddr == row.address) report.bridges.push_back(MacText(bridge.mac));
    return report;
}

}  // namespace

int RunInterfaces(const Arguments& arguments) {
    NoOperands(arguments);
    const auto deadline = ListeningDeadline(arguments);
    BridgeSession session(arguments.Has("verbose"));
    session.ListenUntil(deadline);
    nlohmann::json array = nlohmann::json::array();
    for (const auto& row : platform::ReadInterfaceTable()) {
        const InterfaceReport report = Report(row, session);
        if (arguments.Has("json"))
            array.push_back(report.Json());
        else
            PrintLine(report.Line());
    }
    if (arguments.Has("json")) PrintJson(array);
    if (!session.transportFailure()) return kDone;
    PrintDiagnostic(*session.transportFailure());
    return kFailed;
}

}  // namespace orvanel::cli
