#include "cli/BridgeSession.h"
#include "cli/CommandSupport.h"
#include "cli/Commands.h"
#include "cli/ExitStatus.h"
#include "cli/Output.h"
#include "core/CanUdpLink.h"

// orvanelctl activate: what the window's "Set as active" and "Loopback only" write, in the
// same settings, for this PC's other CAN software.

namespace orvanel::cli {

namespace {

// The settings were not written: the store's words say why.
int ReportNotWritten(const std::string& failure) {
    PrintDiagnostic(failure);
    return kFailed;
}

// Loopback only needs no bridge, so the transport stays closed.
int ActivateLoopbackOnly() {
    const auto settings = OpenUserSettings();
    BridgeCore core(*settings, MakeCanUdpLink);
    if (const auto failure = core.SetLoopbackOnly()) return ReportNotWritten(*failure);
    PrintLine("active: loopback only (127.0.0.1)");
    return kDone;
}

}  // namespace

int RunActivate(const Arguments& arguments) {
    if (arguments.Has("loopback-only")) {
        if (!arguments.operands.empty()) throw UsageError("--loopback-only takes no MAC");
        return ActivateLoopbackOnly();
    }
    const uint64_t mac = MacOperand(arguments);
    BridgeSession session(arguments.Has("verbose"));
    const HeardBridge heard = WaitUntilHeard(session, mac);
    if (!heard.bridge) return heard.status;
    if (const auto failure = session.core().SetActive(mac)) return ReportNotWritten(*failure);
    PrintLine(Describe(session, *heard.bridge).Line());
    return kDone;
}

}  // namespace orvanel::cli
