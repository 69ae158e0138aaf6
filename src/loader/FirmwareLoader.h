#pragma once

#include <cstdint>

#include "loader/ResetMode.h"

namespace orvanel {

class Window;

// What the main window asks of the firmware loader window.
class FirmwareLoader {
public:
    virtual ~FirmwareLoader() = default;
    // The bridge to upgrade: its present address (offered as the temporary address) and its
    // MAC, by which the restart command finds it again.
    virtual void SetTargetBridge(uint32_t address, uint64_t mac) = 0;
    // No bridge is chosen: the bridge is restarted by hand, and nothing follows it back.
    virtual void ClearTargetBridge() = 0;
    virtual void SetResetMode(ResetMode mode) = 0;
    // Centres the loader over the owner, shows and enables it and brings it to the top.
    virtual void ShowOver(const Window& owner) = 0;
};

}  // namespace orvanel
