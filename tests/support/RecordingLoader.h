#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "loader/FirmwareLoader.h"

namespace orvanel::test {

// Stands in for the firmware loader window where a test looks at the main window alone:
// records what the main window asked of it, in order.
class RecordingLoader : public FirmwareLoader {
public:
    void SetTargetBridge(uint32_t address, uint64_t mac) override {
        calls.push_back("target " + std::to_string(address) + " " + std::to_string(mac));
    }
    void ClearTargetBridge() override { calls.push_back("no target"); }
    void SetPresentFirmware(const FirmwareVersionReply& firmware) override {
        calls.push_back("firmware " + FirmwareVersionText(firmware));
    }
    void SetResetMode(ResetMode mode) override {
        calls.push_back(mode == ResetMode::Automatic ? "automatic" : "manual");
    }
    void ShowOver(const Window&) override { calls.push_back("show"); }
    bool Upgrading() const override { return upgrading; }

    std::vector<std::string> calls;
    bool upgrading = false;
};

}  // namespace orvanel::test
