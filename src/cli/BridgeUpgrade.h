#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "bridges/BridgeEntry.h"
#include "bridges/ConfigCommand.h"
#include "cli/BridgeSession.h"
#include "cli/UpgradeReport.h"
#include "core/UpgradedBridge.h"

namespace orvanel {
class UpgradeServer;
}

namespace orvanel::cli {

// A bridge to upgrade: its MAC, and the temporary address its boot loader takes where one was
// given; else it takes the bridge's own, as heard.
struct UpgradeTarget {
    uint64_t mac;
    std::optional<uint32_t> temporaryAddress;
};

// What every bridge's upgrade in one command shares.
struct UpgradeSettings {
    std::string image;                   // the file's name
    bool manual;                         // restarted by hand, without the version query
    bool allowSame;                      // back with the firmware it ran before counts as upgraded
    std::chrono::milliseconds bootWait;  // for the boot loader's requests
};

// One bridge's whole upgrade as the loader window leads the user through it, taken in steps
// by the command's loop beside the upgrades of other bridges: the bridge is heard, its
// firmware version decides how it gets into its boot loader, the server answers that boot
// loader with the temporary address and the image, and the bridge is followed back until it
// tells the firmware it runs.
class BridgeUpgrade {
public:
    using Clock = BridgeSession::Clock;

    // How it ended: the exit status it calls for (kDone when upgraded), and what became of it.
    struct Outcome {
        int status;
        UpgradeReport::End end;
        std::string text;
    };

    BridgeUpgrade(const UpgradeTarget& target, const UpgradeSettings& settings,
                  BridgeSession& session, UpgradeServer& server, UpgradeReport& report)
        : mac_(target.mac),
          temporaryAddress_(target.temporaryAddress),
          settings_(settings),
          session_(session),
          server_(server),
          report_(report) {}

    uint64_t mac() const { return mac_; }
    void Begin(Clock::time_point now);
    // Takes the next step that is due. The version query is asked and awaited at once: a
    // bridge that runs answers within milliseconds, well within the resend bound of the other
    // bridges' transfers, which wait meanwhile.
    void Step(Clock::time_point now);
    // The bridge followed back is back, or was not in time.
    void FollowedBack(const UpgradeOutcome& outcome);
    // Ctrl-C: what waits stops at once; a transfer under way goes on to its end, and the
    // bridge is then not followed back.
    void Interrupt();
    // Once ended.
    const std::optional<Outcome>& outcome() const { return outcome_; }

private:
    enum class Stage { Listening, Serving, FollowingBack, Ended };

    // How the bridge gets into its boot loader, and the firmware it said it runs, where asked.
    struct ResetChoice {
        bool automatic;
        std::optional<FirmwareVersionReply> firmware;
    };

    // Once the bridge is heard, or was not within the wait: its boot loader served.
    void StartServing(Clock::time_point now);
    // The version query decides, as "Load Firmware" does; --manual skips it, as Shift does.
    // Nothing when the transport failed.
    std::optional<ResetChoice> ChooseReset();
    void FollowServer(Clock::time_point now);
    // Serves its boot loader no more; the text says why.
    void StopServing(int status, UpgradeReport::End end, std::string text);
    void Finish(int status, UpgradeReport::End end, const std::string& text);

    uint64_t mac_;
    std::optional<uint32_t> temporaryAddress_;
    const UpgradeSettings& settings_;
    BridgeSession& session_;
    UpgradeServer& server_;
    UpgradeReport& report_;
    Stage stage_ = Stage::Listening;
    bool interrupted_ = false;
    Clock::time_point heardBy_;
    Clock::time_point bootDeadline_;
    // Only a bridge heard before its upgrade can be known again by its heartbeats.
    std::optional<BridgeEntry> bridge_;
    std::optional<ResetChoice> reset_;
    std::optional<int> bootLoader_;  // its handle on the server, while served
    std::optional<Outcome> outcome_;
};

}  // namespace orvanel::cli
