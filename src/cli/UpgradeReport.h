#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "loader/LoaderView.h"

namespace orvanel::cli {

// What orvanelctl upgrade tells while it works and at the end. As JSON, every event is one
// object on a line of standard output. Otherwise the server's progress goes to standard
// error, on a terminal as one line redrawn in place with a progress bar, elsewhere as a line
// for each status text; the summary goes to standard output.
class UpgradeReport : public LoaderView {
public:
    enum class Form { Json, Terminal, Lines };
    // verbose: also names the boot loaders passed over, on standard error.
    UpgradeReport(Form form, bool verbose) : form_(form), verbose_(verbose) {}

    // The bridge whose upgrade is told from now on.
    void Begin(uint64_t mac);
    // How the bridge gets into its boot loader, and what decided it.
    void ResetChosen(bool automatic, const std::string& reason);
    // For the user, who has a part in the upgrade: the instruction of manual reset.
    void Instruction(const std::string& text);
    void RestartSent();
    // How the bridge's upgrade ended; text says what became of it.
    void Result(bool upgraded, const std::string& text);
    // Every bridge's result, in the command line's order.
    void Summary() const;

    void ShowStatus(const std::string& text) override;
    void SetProgressRange(int32_t maximum) override;
    void SetProgressPosition(int32_t position) override;
    void SetLoadCaption(const std::string&) override {}
    void PassedOver(uint64_t hardwareAddress) override;

    // The server's status text as last shown.
    const std::string& status() const { return status_; }
    // Whether every bridge was upgraded.
    bool AllUpgraded() const;

private:
    struct BridgeResult {
        uint64_t mac;
        bool upgraded;
        std::string text;
    };

    // Ends the terminal's live line, if one is open, so that a line of its own follows.
    void EndLiveLine();
    // A line of progress on standard error: after the bridge's MAC.
    void Say(const std::string& text);
    // The terminal's live line: the status and, while blocks go, the bar.
    void Redraw();

    Form form_;
    bool verbose_;
    uint64_t mac_ = 0;
    std::string status_;
    int32_t blocks_ = 0;
    int32_t acknowledged_ = 0;
    bool lineOpen_ = false;  // the terminal's live line waits for its end
    std::vector<BridgeResult> results_;
};

}  // namespace orvanel::cli
