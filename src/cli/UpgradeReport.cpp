/*
 * Tells of each upgrade as it goes and at the end, as JSON events, as live terminal lines or as
 * plain lines. Begin makes a bridge's view, and the server then writes status and block counts
 * into that view, which prints or redraws only when something changed. Result both prints an end
 * and keeps it, and Summary is built from the kept ends alone. Begin must come before ViewOf or
 * StatusOf for the same MAC, since both look the view up with at(), which throws when there is
 * none.
 */
#include "cli/UpgradeReport.h"

#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "bridges/BridgeEntry.h"
#include "cli/Output.h"
#include "platform/Console.h"

namespace orvanel::cli {

namespace {

constexpr int kBarWidth = 30;

// The event's kind first, for scripts that look for it.
void PrintEvent(const nlohmann::ordered_json& event) {
    // ordered_json keeps the keys as written. Plain json sorts them, which would put
    // "acknowledged" and "blocks" ahead of "event" in a progress event.
    PrintJsonLine(event);
}

const char* EndText(UpgradeReport::End end) {
    switch (end) {
        case UpgradeReport::End::Upgraded:
            return "upgraded";
        case UpgradeReport::End::Failed:
            return "failed";
        case UpgradeReport::End::Interrupted:
            return "interrupted";
        case UpgradeReport::End::NotStarted:
            return "not started";
    }
    // Reached only by a value outside the enum. Without a default case, compilers can warn when a
    // new End has no text here.
    return "";
}

}  // namespace

UpgradeReport::UpgradeReport(Form form, bool verbose, std::vector<uint64_t> macs)
    : form_(form), verbose_(verbose), order_(std::move(macs)) {
    // live_ is set in the Terminal form only. Say and PassedOver test it, but Redraw uses it
    // untested, so Redraw may be called in that form only.
    if (form_ == Form::Terminal) live_.emplace(stderr, platform::StandardErrorSize());
}

void UpgradeReport::Begin(uint64_t mac) {
    // The view is built in its place in the map and does not move when others are added, so a
    // reference from ViewOf stays valid. A second Begin for the same MAC would keep the view with
    // its old status and counts.
    views_.try_emplace(mac, *this, mac);
    if (form_ == Form::Json) return PrintEvent({{"event", "bridge"}, {"mac", MacText(mac)}});
    Say(mac, "upgrading");
}

void UpgradeReport::ResetChosen(uint64_t mac, bool automatic, const std::string& reason) {
    const char* mode = automatic ? "automatic" : "manual";
    if (form_ == Form::Json)
        return PrintEvent(
            {{"event", "reset"}, {"mac", MacText(mac)}, {"mode", mode}, {"reason", reason}});
    Say(mac, reason + ": " + mode + " reset");
}

void UpgradeReport::Instruction(uint64_t mac, const std::string& text) {
    if (form_ == Form::Json)
        return PrintEvent({{"event", "instruction"}, {"mac", MacText(mac)}, {"text", text}});
    Say(mac, text);
}

void UpgradeReport::RestartSent(uint64_t mac) {
    if (form_ == Form::Json) return PrintEvent({{"event", "restart"}, {"mac", MacText(mac)}});
    Say(mac, "restart command sent");
}

void UpgradeReport::Result(uint64_t mac, End end, const std::string& text) {
    // Kept in every form before anything is printed, because Summary reads it. No view is needed,
    // so a bridge that never began can have a result too.
    results_.push_back({mac, end, text});
    const bool upgraded = end == End::Upgraded;
    if (form_ == Form::Json)
        return PrintEvent(
            {{"event", "result"}, {"mac", MacText(mac)}, {"upgraded", upgraded}, {"text", text}});
    Say(mac, text);
}

void UpgradeReport::Summary() const {
    std::vector<BridgeResult> results = results_;
    // Results are kept as bridges end; the sort key is the MAC's place in order_. With A, B, C on
    // the command line and ends in the order C, A, B, the keys are 2, 0, 1 and the summary reads
    // A, B, C.
    std::ranges::stable_sort(results, {}, [this](const BridgeResult& result) {
        return std::ranges::find(order_, result.mac) - order_.begin();
    });
    const auto count = [&](End end) {
        return std::ranges::count(results, end, &BridgeResult::end);
    };
    if (form_ == Form::Json) {
        // Made an array explicitly, so that no results print as [] and not as null.
        nlohmann::ordered_json bridges = nlohmann::ordered_json::array();
        for (const BridgeResult& result : results)
            bridges.push_back(nlohmann::ordered_json{{"mac", MacText(result.mac)},
                                                     {"upgraded", result.end == End::Upgraded},
                                                     {"text", result.text}});
        return PrintEvent({{"event", "summary"},
                           {"upgraded", count(End::Upgraded)},
                           {"failed", count(End::Failed)},
                           {"interrupted", count(End::Interrupted)},
                           {"notStarted", count(End::NotStarted)},
                           {"bridges", bridges}});
    }
    for (const BridgeResult& result : results) {
        std::string label = EndText(result.end);
        // Eight is the length of "upgraded", so "failed" gets two spaces. The max keeps resize
        // from cutting the longer "interrupted" and "not started".
        label.resize(std::max<size_t>(label.size(), 8), ' ');
        PrintLine(MacText(result.mac) + "  " + label + "  " + result.text);
    }
    PrintLine(std::to_string(count(End::Upgraded)) + " of " + std::to_string(results.size()) +
              " bridges upgraded");
}

void UpgradeReport::BridgeView::ShowStatus(const std::string& text) {
    if (text == status) return;
    status = text;
    switch (report_.form_) {
        case Form::Json:
            return PrintEvent({{"event", "status"}, {"mac", MacText(mac_)}, {"text", text}});
        case Form::Terminal:
            return report_.Redraw(*this, mac_);
        case Form::Lines:
            return report_.Say(mac_, text);
    }
}

// The server shows a full bar with a position past the range.
void UpgradeReport::BridgeView::SetProgressPosition(int32_t position) {
    // With 200 blocks, a position of 201 counts as 200, so the event and the bar show 200/200. If
    // 200 was already shown, the next line drops the call.
    position = std::min(position, blocks);
    if (position == acknowledged) return;
    acknowledged = position;
    if (report_.form_ == Form::Json)
        return PrintEvent({{"event", "progress"},
                           {"mac", MacText(mac_)},
                           {"blocks", blocks},
                           {"acknowledged", position}});
    if (report_.form_ == Form::Terminal) report_.Redraw(*this, mac_);
}

void UpgradeReport::BridgeView::PassedOver(uint64_t hardwareAddress) {
    if (!report_.verbose_) return;
    const std::string text = "passed over the boot loader of " + MacText(hardwareAddress) +
                             ", which is not " + MacText(mac_);
    // On a terminal the text goes through live_ like the other progress there, with no MAC since
    // it belongs to no bridge's line. It has no JSON event: that form takes the diagnostic below.
    if (report_.live_) return report_.live_->Print(std::nullopt, "orvanelctl: " + text);
    PrintDiagnostic(text);
}

// The JSON form never gets here, as the callers return after their event.
void UpgradeReport::Say(uint64_t mac, const std::string& text) {
    const std::string line = MacText(mac) + ": " + text;
    if (live_) return live_->Print(mac, line);
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

void UpgradeReport::Redraw(const BridgeView& view, uint64_t mac) {
    std::string line = MacText(mac) + ": ";
    if (view.blocks > 0) {
        // Multiplied before dividing, or whole numbers would give an empty bar until the end: 50
        // of 200 blocks is 1500 / 200 = 7 '#' and 23 '-'. The test above also keeps a range not
        // yet set, 0, from being the divisor.
        const int filled = view.acknowledged * kBarWidth / view.blocks;
        line += "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '-') + "] " +
                std::to_string(view.acknowledged) + "/" + std::to_string(view.blocks) + " ";
    }
    live_->Draw(mac, line + view.status);
}

}  // namespace orvanel::cli
