/*
 * Waits for one bridge, asks it two questions in turn, and prints everything together at the end.
 * Each step can end the command with its own status, and nothing goes to standard output before
 * both answers are in, so a result is either whole or absent.
 */
#include <variant>

#include "cli/BridgeSession.h"
#include "cli/CommandSupport.h"
#include "cli/Commands.h"
#include "cli/ExitStatus.h"
#include "cli/Output.h"
#include "platform/Ipv4.h"

// orvanelctl show: what the bridge's heartbeat tells, then its static address and its
// firmware, asked from it in turn as the window's selection and Query button do.

namespace orvanel::cli {

int RunShow(const Arguments& arguments) {
    const uint64_t mac = MacOperand(arguments);
    BridgeSession session(arguments.Has("verbose"));
    const HeardBridge heard = WaitUntilHeard(session, mac);
    if (!heard.bridge) return heard.status;

    // Empty when the bridge is no longer heard; a value of another type than StaticIpRead means
    // that the question got no usable answer. The firmware question below is read the same way.
    const auto staticIp = session.AskAndWait(mac, Query::StaticIp);
    if (!staticIp) return ReportNotHeard(mac);
    const auto* address = std::get_if<StaticIpRead>(&*staticIp);
    if (!address) return ReportNoAnswer(*staticIp);
    const auto firmware = session.AskAndWait(mac, Query::FirmwareVersion);
    if (!firmware) return ReportNotHeard(mac);
    const auto* version = std::get_if<FirmwareVersionRead>(&*firmware);
    if (!version) return ReportNoAnswer(*firmware);

    const BridgeFields fields = Describe(session, *heard.bridge);
    if (arguments.Has("json")) {
        nlohmann::json object = fields.Json();
        AddStaticAddress(object, address->reply);
        AddFirmware(object, version->reply);
        PrintJson(object);
    } else {
        PrintLine(fields.Line());
        // Any value of enabled but 0 counts as on.
        PrintLine("static address " + platform::FormatIpv4(address->reply.address) +
                  (address->reply.enabled != 0 ? " on" : " off"));
        PrintLine("firmware " + FirmwareVersionText(version->reply));
    }
    return kDone;
}

}  // namespace orvanel::cli
