#include "app/MainWindow.h"
#include "app/MainWindowControls.h"
#include "loader/LoaderControls.h"

// The main window's side of a firmware upgrade: "Load Firmware" asks the selected bridge for
// its firmware version, and the answer decides whether the bridge can be sent into its boot
// loader by command (automatic reset) or must be restarted by hand (manual reset).

namespace orvanel {

void MainWindow::OnLoadFirmware() {
    const bool shiftHeld = window->IsShiftHeld();
    const BridgeEntry* selected = bridges->Selected();
    if (selected && !shiftHeld) {
        firmwareLoadPending = true;
        firmwareLoadMac = selected->mac;
        loader.SetTargetBridge(selected->address, selected->mac);
        OnQuery();
        return;
    }
    if (window->ShowMessage("No bridge has been selected for programming.\r\nDo you want to "
                            "continue?\r\n(Manual reset of bridge is required)",
                            kLoaderTitle, MessageIcon::Warning,
                            MessageButtons::YesNo) == MessageResult::Yes) {
        loader.ClearTargetBridge();
        loader.SetResetMode(ResetMode::Manual);
        ShowLoader();
    }
}

// The version shows while its bridge is the one shown. The repeat of an unanswered query may
// have gone to another bridge selected meanwhile: its version says nothing of how the
// loader's bridge restarts.
void MainWindow::Handle(const FirmwareVersionRead& read) {
    if (read.mac == shownMac) {
        window->Enable(kQueryButton, true);
        window->SetText(kFirmwareVersionEdit, FirmwareVersionText(read.reply));
    }
    if (!firmwareLoadPending) return;
    if (read.mac == firmwareLoadMac)
        ShowLoaderAfterVersion(read.reply.version);
    else
        ShowLoaderForManualReset();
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
        window->ShowMessage(
            "Please Note:\r\nYour current version of firmware requires that you "
            "manually reset the bridge in step 3 of the upgrade process.",
            kLoaderTitle, MessageIcon::Information, MessageButtons::Ok);
        window->StartTimer(kAgeingTimer, kTimerPeriodMs);
        loader.SetResetMode(ResetMode::Manual);
    }
    ShowLoader();
}

void MainWindow::ShowLoaderForManualReset() {
    firmwareLoadPending = false;
    window->ShowMessage(
        "Please Note:\r\nCould not read bridge firmware version\r\nyou must "
        "manually reset the bridge in step 3 of the upgrade process.",
        kLoaderTitle, MessageIcon::Information, MessageButtons::Ok);
    loader.SetResetMode(ResetMode::Manual);
    ShowLoader();
}

}  // namespace orvanel
