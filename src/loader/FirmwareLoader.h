#pragma once

#include <cstdint>

#include "bridges/ConfigCommand.h"
#include "upgrade/ResetMode.h"

namespace orvanel {

class Window;

// What the main window asks of the firmware loader window. While an upgrade is under way the
// loader keeps the bridge, the firmware and the mode it was given: the calls that would change
// them are passed over, so that the upgrade serves and follows back the bridge it began with.
class FirmwareLoader {
public:
    virtual ~FirmwareLoader() = default;
    // The bridge to upgrade: its present address (offered as the temporary address) and its
    // MAC, by which the restart command finds it again and its boot loader is told apart.
    virtual void SetTargetBridge(uint32_t address, uint64_t mac) = 0;
    // No bridge is chosen: the bridge is restarted by hand, and nothing follows it back.
    virtual void ClearTargetBridge() = 0;
    // The firmware the target bridge runs before its upgrade, as it answered.
    virtual void SetPresentFirmware(const FirmwareVersionReply& firmware) = 0;
    virtual void SetResetMode(ResetMode mode) = 0;
    // A transfer is under way.
    virtual bool Upgrading() const = 0;
    // Centres the loader over the owner, shows and enables it and brings it to the top.
    virtual void ShowOver(const Window& owner) = 0;
};

}  // namespace orvanel
