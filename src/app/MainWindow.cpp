#include "app/MainWindow.h"

#include <string>
#include <variant>

#include "app/DialogTemplates.h"
#include "app/MainWindowControls.h"
#include "settings/StoredSettings.h"

namespace orvanel {

void MainWindow::SetStartPosition(int32_t x, int32_t y) {
    startX_ = x;
    startY_ = y;
    startPositionGiven_ = true;
}

void MainWindow::OnInitDialog(Window& created) {
    window_ = &created;
    InitMainWindow();
}

// The event table. Buttons and the list's selection arrive here by control ID.
void MainWindow::OnCommand(int id) {
    switch (id) {
        case kRefreshButton:
            return OnRefresh();
        case kSetActiveButton:
            return OnSetActive();
        case kLoopbackOnlyButton:
            return OnLoopbackOnly();
        case kLoadFirmwareButton:
            return OnLoadFirmware();
        case kStaticIpCheck:
            return OnStaticIpCheck();
        case kQueryButton:
            return OnQuery();
        case kStoreStaticIpButton:
            return OnStoreStaticIp();
        case kStoreBitRateButton:
            return OnStoreBitRate();
        case kStoreBusNumberButton:
            return OnStoreBusNumber();
        case kBridgeList:
            bridges_->TakeUserSelection();
            return OnSelectBridge();
    }
}

// Timer 1 is the reply timer, timer 2 the ageing timer; any other does nothing.
void MainWindow::OnTimer(int id) {
    if (id == kReplyTimer) OnReplyTimer();
    if (id == kAgeingTimer) core_.Age();
}

// The repeat of an unanswered query goes to the bridge selected now.
void MainWindow::OnReplyTimer() {
    if (!core_.RepeatOrGiveUp(bridges_->SelectedMac())) window_->StopTimer(kReplyTimer);
}

void MainWindow::OnCancel() {
    CloseMainWindow();
}

void MainWindow::OnMenuCommand(int command) {
    if ((command & ~0xF) == kAboutCommand) ShowAboutBox();
}

// The core's events come on any thread and are handled in order on the window thread.
void MainWindow::InitMainWindow() {
    bridges_.emplace(*window_, kBridgeList);
    window_->AddMenuItem(kAboutCommand, kAboutMenuText);
    window_->SetLineHeight(kBridgeList, 16);
    staticIpEnabled_ = 0;
    window_->SetChecked(kStaticIpCheck, false);
    EnableBridgeControls(BridgeControls::Disabled);
    if (startPositionGiven_) {
        PlaceWindow(startX_, startY_);
    } else {
        WindowPosition stored{};
        if (ReadWindowPosition(settingsKey_, stored)) PlaceWindow(stored.x, stored.y);
    }
    running_ = true;
    core_.Start([this](BridgeEvent event) {
        window_->Post([this, event = std::move(event)] { OnBridgeEvent(event); });
    });
}

void MainWindow::CloseMainWindow() {
    core_.Stop();
    running_ = false;
    SaveWindowPosition();
    window_->EndDialog();
}

void MainWindow::PlaceWindow(int32_t x, int32_t y) {
    WindowPlacement placement = window_->Placement();
    WindowRect& r = placement.restored;
    r = {x, y, x + r.right - r.left, y + r.bottom - r.top};
    window_->SetPlacement(placement);
}

// The restored rectangle, so a minimised window saves where it would be restored to.
void MainWindow::SaveWindowPosition() {
    const WindowRect restored = window_->Placement().restored;
    orvanel::SaveWindowPosition(settingsKey_, {restored.left, restored.top});
}

// The static IP field is enabled only by its check box.
void MainWindow::EnableBridgeControls(BridgeControls state) {
    const bool enable = state != BridgeControls::Disabled;
    for (int id : {kStaticIpAddress, kLocalInterfaceIp, kBridgeAddressIp})
        window_->Enable(id, false);
    if (state != BridgeControls::EnabledButStaticIp) {
        window_->Enable(kStoreStaticIpButton, enable);
        window_->Enable(kStaticIpCheck, enable);
    }
    for (int id : {kStoreBusNumberButton, kStoreBitRateButton, kQueryButton, kSetActiveButton,
                   kBitRateCombo, kBusNumberEdit})
        window_->Enable(id, enable);
}

void MainWindow::ClearBridgeFields() {
    window_->SetAddress(kLocalInterfaceIp, std::nullopt);
    staticIpEnabled_ = 0;
    window_->SetAddress(kStaticIpAddress, std::nullopt);
    EnableBridgeControls(BridgeControls::Disabled);
    window_->SetText(kBridgeMacEdit, "");
    window_->SetText(kProtocolVersionEdit, "");
    window_->SetAddress(kBridgeAddressIp, std::nullopt);
    window_->SetText(kBusNumberEdit, "");
    window_->Select(kBitRateCombo, -1);
    window_->SetText(kBitRateCombo, "");
    window_->SetText(kFirmwareVersionEdit, "");
    PostUpdateFields();
}

void MainWindow::PostUpdateFields() {
    window_->Post([this] { window_->SetChecked(kStaticIpCheck, staticIpEnabled_ != 0); });
}

void MainWindow::ShowAboutBox() {
    window_->RunModal(AboutBoxTemplate());
}

void MainWindow::ShowTransportError(const std::string& text) {
    window_->StopTimer(kAgeingTimer);
    window_->ShowMessage(text, kAppTitle, MessageIcon::Error, MessageButtons::Ok);
    window_->StartTimer(kAgeingTimer, kTimerPeriodMs);
}

void MainWindow::OnBridgeEvent(const BridgeEvent& event) {
    if (running_) std::visit([this](const auto& e) { Handle(e); }, event);
}

// A new bridge keeps the ageing timer's next tick a whole period away.
void MainWindow::Handle(const BridgeAdded& added) {
    if (restartsPending_ > 0) return;
    bridges_->Add(added.bridge, added.position, added.active);
    window_->StartTimer(kAgeingTimer, kTimerPeriodMs);
    OnSelectBridge();
}

void MainWindow::Handle(const BridgeGone& gone) {
    if (restartsPending_ > 0) return;
    bridges_->Remove(gone.mac);
    OnSelectBridge();
}

void MainWindow::Handle(const BridgesCleared&) {
    --restartsPending_;
}

void MainWindow::Handle(const ActiveBridgeChanged& changed) {
    if (restartsPending_ == 0) bridges_->MarkActive(changed.port, changed.busId);
}

void MainWindow::Handle(const TransportFailed& failed) {
    ShowTransportError(failed.text);
    if (firmwareLoadPending_) ShowLoaderForManualReset();
}

void MainWindow::OnRefresh() {
    core_.ReadActiveBridge();
    core_.RestartDiscovery();
    ForgetBridges();
}

void MainWindow::ForgetBridges() {
    ++restartsPending_;
    // A firmware upgrade waiting for a version reply waits no more.
    firmwareLoadPending_ = false;
    bridges_->Clear();
    shownMac_.reset();
    window_->StopTimer(kReplyTimer);
    ClearBridgeFields();
}

// A bridge that cannot be stored as the active one leaves the marks where they were, and the
// settings store's words say why.
void MainWindow::OnSetActive() {
    const BridgeEntry* selected = bridges_->Selected();
    if (!selected) return;
    if (const auto failure = core_.SetActive(selected->mac))
        window_->ShowMessage(*failure, kSettingsTitle, MessageIcon::Error, MessageButtons::Ok);
}

void MainWindow::OnLoopbackOnly() {
    core_.SetLoopbackOnly();
}

}  // namespace orvanel
