#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/LiveLines.h"
#include "upgrade/LoaderView.h"

namespace orvanel::cli {

// What orvanelctl upgrade tells of each bridge while it works, and at the end. As JSON, every
// event is one object on a line of standard output, with the bridge's MAC. Otherwise the
// progress goes to standard error: on a terminal as a live line for each bridge whose boot
// loader is served, redrawn in place with a progress bar; elsewhere as a line for each status
// text, after the bridge's MAC. The summary goes to standard output.
class UpgradeReport {
public:
    enum class Form { Json, Terminal, Lines };
    // How a bridge's upgrade ended.
    enum class End { Upgraded, Failed, Interrupted, NotStarted };

    // macs: the bridges in the command line's order, which the summary keeps. verbose: also
    // names the boot loaders passed over, on standard error.
    UpgradeReport(Form form, bool verbose, std::vector<uint64_t> macs);

    // The bridge's upgrade begins.
    void Begin(uint64_t mac);
    // How the bridge gets into its boot loader, and what decided it.
    void ResetChosen(uint64_t mac, bool automatic, const std::string& reason);
    // For the user, who has a part in the upgrade: the instruction of manual reset.
    void Instruction(uint64_t mac, const std::string& text);
    void RestartSent(uint64_t mac);
    // How the bridge's upgrade ended; text says what became of it.
    void Result(uint64_t mac, End end, const std::string& text);
    // Every result, in the command line's order.
    void Summary() const;

    // Where the boot loader server shows how the bridge's boot loader is served. From Begin on.
    LoaderView& ViewOf(uint64_t mac) { return views_.at(mac); }
    // The server's status text of the bridge, as last shown.
    const std::string& StatusOf(uint64_t mac) const { return views_.at(mac).status; }

private:
    // One bridge's progress as the server shows it.
    class BridgeView : public LoaderView {
    public:
        BridgeView(UpgradeReport& report, uint64_t mac) : report_(report), mac_(mac) {}
        void ShowStatus(const std::string& text) override;
        void SetProgressRange(int32_t maximum) override { blocks = maximum; }
        void SetProgressPosition(int32_t position) override;
        void SetLoadCaption(const std::string&) override {}
        void PassedOver(uint64_t hardwareAddress) override;

        std::string status;
        int32_t blocks = 0;
        int32_t acknowledged = 0;

    private:
        UpgradeReport& report_;
        uint64_t mac_;
    };
    struct BridgeResult {
        uint64_t mac;
        End end;
        std::string text;
    };

    // A line of progress on standard error that stays: after the bridge's MAC.
    void Say(uint64_t mac, const std::string& text);
    // The bridge's live line on the terminal: the status and, while blocks go, the bar.
    void Redraw(const BridgeView& view, uint64_t mac);

    Form form_;
    bool verbose_;
    std::vector<uint64_t> order_;
    std::map<uint64_t, BridgeView> views_;
    std::vector<BridgeResult> results_;
    std::optional<LiveLines> live_;  // on a terminal
};

}  // namespace orvanel::cli
