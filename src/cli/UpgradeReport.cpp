#include "cli/UpgradeReport.h"

#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "bridges/BridgeEntry.h"
#include "cli/Output.h"

namespace orvanel::cli {

namespace {

constexpr int kBarWidth = 30;

// The event's kind first, for scripts that look for it.
void PrintEvent(const nlohmann::ordered_json& event) {
    PrintJsonLine(event);
}

}  // namespace

void UpgradeReport::Begin(uint64_t mac) {
    mac_ = mac;
    status_.clear();
    blocks_ = 0;
    acknowledged_ = 0;
    if (form_ == Form::Json) return PrintEvent({{"event", "bridge"}, {"mac", MacText(mac)}});
    Say("upgrading");
}

void UpgradeReport::ResetChosen(bool automatic, const std::string& reason) {
    const char* mode = automatic ? "automatic" : "manual";
    if (form_ == Form::Json)
        return PrintEvent(
            {{"event", "reset"}, {"mac", MacText(mac_)}, {"mode", mode}, {"reason", reason}});
    Say(reason + ": " + mode + " reset");
}

void UpgradeReport::Instruction(const std::string& text) {
    if (form_ == Form::Json)
        return PrintEvent({{"event", "instruction"}, {"mac", MacText(mac_)}, {"text", text}});
    Say(text);
}

void UpgradeReport::RestartSent() {
    if (form_ == Form::Json) return PrintEvent({{"event", "restart"}, {"mac", MacText(mac_)}});
    Say("restart command sent");
}

void UpgradeReport::Result(bool upgraded, const std::string& text) {
    results_.push_back({mac_, upgraded, text});
    if (form_ == Form::Json)
        return PrintEvent(
            {{"event", "result"}, {"mac", MacText(mac_)}, {"upgraded", upgraded}, {"text", text}});
    Say(text);
}

void UpgradeReport::Summary() const {
    const auto upgraded = std::ranges::count_if(results_, &BridgeResult::upgraded);
    if (form_ == Form::Json) {
        nlohmann::ordered_json bridges = nlohmann::ordered_json::array();
        for (const BridgeResult& result : results_)
            bridges.push_back(nlohmann::ordered_json{{"mac", MacText(result.mac)},
                                                     {"upgraded", result.upgraded},
                                                     {"text", result.text}});
        return PrintEvent({{"event", "summary"},
                           {"upgraded", upgraded},
                           {"failed", results_.size() - upgraded},
                           {"bridges", bridges}});
    }
    for (const BridgeResult& result : results_)
        PrintLine(MacText(result.mac) + (result.upgraded ? "  upgraded  " : "  failed    ") +
                  result.text);
    PrintLine(std::to_string(upgraded) + " of " + std::to_string(results_.size()) +
              " bridges upgraded");
}

bool UpgradeReport::AllUpgraded() const {
    return std::ranges::all_of(results_, &BridgeResult::upgraded);
}

void UpgradeReport::ShowStatus(const std::string& text) {
    if (text == status_) return;
    status_ = text;
    switch (form_) {
        case Form::Json:
            return PrintEvent({{"event", "status"}, {"mac", MacText(mac_)}, {"text", text}});
        case Form::Terminal:
            return Redraw();
        case Form::Lines:
            return Say(text);
    }
}

void UpgradeReport::SetProgressRange(int32_t maximum) {
    blocks_ = maximum;
}

// The server shows a full bar with a position past the range.
void UpgradeReport::SetProgressPosition(int32_t position) {
    position = std::min(position, blocks_);
    if (position == acknowledged_) return;
    acknowledged_ = position;
    if (form_ == Form::Json)
        return PrintEvent({{"event", "progress"},
                           {"mac", MacText(mac_)},
                           {"blocks", blocks_},
                           {"acknowledged", position}});
    if (form_ == Form::Terminal) Redraw();
}

void UpgradeReport::PassedOver(uint64_t hardwareAddress) {
    if (!verbose_) return;
    EndLiveLine();
    PrintDiagnostic("passed over the boot loader of " + MacText(hardwareAddress) +
                    ", which is not " + MacText(mac_));
}

void UpgradeReport::EndLiveLine() {
    if (lineOpen_) std::fputs("\n", stderr);
    lineOpen_ = false;
}

void UpgradeReport::Say(const std::string& text) {
    EndLiveLine();
    std::fprintf(stderr, "%s: %s\n", MacText(mac_).c_str(), text.c_str());
    std::fflush(stderr);
}

void UpgradeReport::Redraw() {
    std::string line = "\r\033[K" + MacText(mac_) + ": ";
    if (blocks_ > 0) {
        const int filled = acknowledged_ * kBarWidth / blocks_;
        line += "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '-') + "] " +
                std::to_string(acknowledged_) + "/" + std::to_string(blocks_) + " ";
    }
    std::fputs((line + status_).c_str(), stderr);
    std::fflush(stderr);
    lineOpen_ = true;
}

}  // namespace orvanel::cli
