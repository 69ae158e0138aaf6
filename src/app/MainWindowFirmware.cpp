#include "app/MainWindow.h"
#include "app/MainWindowControls.h"
#include "loader/LoaderControls.h"

// The main window's side of a firmware upgrade: "Load Firmware" asks the selected bridge for
// its firmware version, and the answer decides whether the bridge can be sent into its boot
// loader by command (automatic reset) or must be restarted by hand (manual reset). While an
// upgrade is under way it only brings the loader to the front.

namespace orvanel {

void MainWindow::OnLoadFirmware() {
    if (loader_.Upgrading()) return ShowLoader();
    const bool shiftHeld = window_->IsShiftHeld();
    const BridgeEntry* selected = bridges_->Selected();
    if (selected && !shiftHeld) {
        firmwareLoadPending_ = true;
        firmwareLoadMac_ = selected->mac;
        loader_.SetTargetBridge(selected->address, selected->mac);
        OnQuery();
        return;
    }
    if (window_->ShowMessage("No bridge has been selected for programming.\r\nDo you want to "
                             "continue?\r\n(Manual reset of bridge is required)",
                             kLoaderTitle, MessageIcon::Warning,
                             MessageButtons::YesNo) == MessageResult::Yes) {
        loader_.ClearTargetBridge();
        loader_.SetResetMode(ResetMode::Manual);
        ShowLoader();
    }
}

// The version shows while its bridge is the one shown. The repeat of an unanswered query may
// have gone to another bridge selected meanwhile: its version says nothing of how the
// loader's bridge restarts.
void MainWindow::Handle(const FirmwareVersionRead& read) {
    if (read.mac == shownMac_) {
        window_->Enable(kQueryButton, true);
        window_->SetText(kFirmwareVersionEdit, FirmwareVersionText(read.reply));
    }
    if (!firmwareLoadPending_) return;
    if (read.mac == firmwareLoadMac_)
        ShowLoaderAfterVersion(read.reply);
    else
        ShowLoaderForManualReset();
}

void MainWindow::ShowLoader() {
    firmwareLoadPending_ = false;
    loader_.ShowOver(*window_);
}

void MainWindow::ShowLoaderAfterVersion(const FirmwareVersionReply& firmware) {
    loader_.SetPresentFirmware(firmware);
    if (ResetModeFor(firmware.version) == ResetMode::Automatic) {
        loader_.SetResetMode(ResetMode::Automatic);
    } else {
        window_->StopTimer(kAgeingTimer);
        window_->ShowMessage(
            "Please Note:\r\nYour current version of firmware requires that you "
            "manually reset the bridge in step 3 of the upgrade process.",
            kLoaderTitle, MessageIcon::Information, MessageButtons::Ok);
        window_->StartTimer(kAgeingTimer, kTimerPeriodMs);
        loader_.SetResetMode(ResetMode::Manual);
    }
    ShowLoader();
}

void MainWindow::ShowLoaderForManualReset() {
    firmwareLoadPending_ = false;
    window_->ShowMessage(
        "Please Note:\r\nCould not read bridge firmware version\r\nyou must "
        "manually reset the bridge in step 3 of the upgrade process.",
        kLoaderTitle, MessageIcon::Information, MessageButtons::Ok);
    loader_.SetResetMode(ResetMode::Manual);
    ShowLoader();
}

}  // namespace orvanel
