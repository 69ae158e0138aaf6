#include "app/MainWindow.h"
#include "bridges/ConfigCommand.h"
#include "loader/LoaderControls.h"
#include "app/MainWindowControls.h"

// The main window's side of a firmware upgrade: "Load Firmware" asks the selected bridge for
// its firmware version, and the answer decides whether the bridge can be sent into its boot
// loader by command (automatic reset) or must be restarted by hand (manual reset).

namespace orvanel {

void MainWindow::OnLoadFirmware() {
    const bool shiftHeld = window->IsShiftHeld();
    {
        std::lock_guard lock(*listLock);
        const auto s = SelectedBridge();
        if (s && !shiftHeld) {
            firmwareLoadPending = true;
            const BridgeEntry& entry = bridges->entries()[static_cast<size_t>(*s)];
            firmwareLoadMac = entry.mac;
            loader.SetTargetBridge(entry.address, entry.mac);
            OnQuery();
            return;
        }
    }
    if (window->ShowMessage("No bridge has been selected for programming.\r\nDo you want to "
                            "continue?\r\n(Manual reset of bridge is required)",
                            kLoaderTitle, MessageIcon::Warning,
                            MessageButtons::YesNo) == MessageResult::Yes) {
        loader.SetResetMode(ResetMode::Manual);
        ShowLoader();
    }
}

void MainWindow::ShowLoader() {
    firmwareLoadPending = false;
    loader.ShowOver(*window);
}

// Firmware later than 1.02 restarts into its boot loader on command.
void MainWindow::ShowLoaderAfterVersion(uint16_t version) {
    if (version > 102) {
        loader.SetResetMode(ResetMode::Automatic);
    } else {
        window->StopTimer(kAgeingTimer);
        window->ShowMessage("Please Note:\r\nYour current version of firmware requires that you "
                            "manually reset the bridge in step 3 of the upgrade process.",
                            kLoaderTitle, MessageIcon::Information, MessageButtons::Ok);
        window->StartTimer(kAgeingTimer, kTimerPeriodMs);
        loader.SetResetMode(ResetMode::Manual);
    }
    ShowLoader();
}

void MainWindow::ShowLoaderForManualReset() {
    firmwareLoadPending = false;
    window->ShowMessage("Please Note:\r\nCould not read bridge firmware version\r\nyou must "
                        "manually reset the bridge in step 3 of the upgrade process.",
                        kLoaderTitle, MessageIcon::Information, MessageButtons::Ok);
    loader.SetResetMode(ResetMode::Manual);
    ShowLoader();
}

bool MainWindow::IsOnLocalSubnet(uint32_t address) const {
    return client && client->IsOnLocalSubnet(address);
}

// The list may have changed since "Load Firmware": the bridge is found again by its MAC,
// so the command never goes to another bridge that now stands at its old position.
void MainWindow::SendResetCommand(uint64_t mac) {
    SendToBridge(mac, RestartIntoBootLoader());
}

}  // namespace orvanel
