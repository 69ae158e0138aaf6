#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/BridgeSession.h"
#include "cli/BridgeUpgrade.h"
#include "cli/PolledSockets.h"
#include "cli/UpgradeReport.h"
#include "upgrade/UdpServerSockets.h"
#include "upgrade/UpgradeServer.h"

namespace orvanel::cli {

// Which bridges may be upgraded at once.
struct UpgradeOrder {
    size_t parallel;                    // at most this many at once
    bool canary;                        // the first alone, the others only once it was upgraded
    std::optional<size_t> maxFailures;  // no further bridge begins after this many failed
};

// The upgrades of the bridges named on the command line, in its order, several at once: one
// loop answers every boot loader's datagrams as they arrive and ticks every 20 ms for the
// server's timing, the bridges' events and each bridge's next step. A bridge begins when one
// may (see UpgradeOrder); Ctrl-C begins no further bridge and interrupts the others (see
// BridgeUpgrade::Interrupt). The report is told each bridge's end as it comes, and, for the
// bridges that never began, why not.
class UpgradeRun {
public:
    UpgradeRun(const std::vector<UpgradeTarget>& targets, const UpgradeSettings& settings,
               const UpgradeOrder& order, bool verbose, UpgradeReport& report);

    // Returns the exit status that each bridge's end calls for.
    std::vector<int> Run();

private:
    // The bridges that may begin now.
    void BeginWhatMay();
    // The ends that came, each told once.
    void TakeEnds();
    void TakeEnd(const BridgeUpgrade& upgrade);
    // No further bridge begins; the text says why, in the results of those that do not. Without
    // one, those go unnamed: when the server cannot serve, the command stops where it is.
    void StopBeginning(std::optional<std::string> text);
    void Interrupt();
    void Tick();

    const UpgradeOrder order_;
    UpgradeReport& report_;
    BridgeSession session_;
    UdpServerSockets serverSockets_;
    PolledSockets sockets_{serverSockets_};
    UpgradeServer server_{serverSockets_, sockets_};
    std::vector<std::unique_ptr<BridgeUpgrade>> upgrades_;
    size_t next_ = 0;                      // the next bridge to begin
    std::vector<BridgeUpgrade*> running_;  // begun, their ends not yet taken
    bool stopped_ = false;
    std::optional<std::string> notBegunText_;
    bool interrupted_ = false;
    bool canaryUpgraded_ = false;
    size_t failures_ = 0;
    std::vector<int> statuses_;
};

}  // namespace orvanel::cli
