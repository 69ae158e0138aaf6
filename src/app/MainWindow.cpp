#include "app/MainWindow.h"

#include <string>
#include <variant>

#include "app/DialogTemplates.h"
#include "app/MainWindowControls.h"
#include "settings/StoredSettings.h"

namespace orvanel {

void MainWindow::SetStartPosition(int32_t x, int32_t y) {
    startX = x;
    startY = y;
    startPositionGiven = true;
}

void MainWindow::OnInitDialog(Window& created) {
    window = &created;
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
            bridges->TakeUserSelection();
            return OnSelectBridge();
    }
}

// Timer 1 is the reply timer, timer 2 the ageing timer; any other does nothing.
void MainWindow::OnTimer(int id) {
    if (id == kReplyTimer) OnReplyTimer();
    if (id == kAgeingTimer) core.Age();
}

// The repeat of an unanswered query goes to the bridge selected now.
void MainWindow::OnReplyTimer() {
    if (!core.RepeatOrGiveUp(bridges->SelectedMac())) window->StopTimer(kReplyTimer);
}

void MainWindow::OnCancel() {
    CloseMainWindow();
}

void MainWindow::OnMenuCommand(int command) {
    if ((command & ~0xF) == kAboutCommand) ShowAboutBox();
}

// The core's events come on any thread and are handled in order on the window thread.
void MainWindow::InitMainWindow() {
    bridges.emplace(*window, kBridgeList);
    window->AddMenuItem(kAboutCommand, kAboutMenuText);
    window->SetLineHeight(kBridgeList, 16);
    staticIpEnabled = 0;
    window->SetChecked(kStaticIpCheck, false);
    EnableBridgeControls(BridgeControls::Disabled);
    if (startPositionGiven) {
        PlaceWindow(startX, startY);
    } else {
        WindowPosition stored{};
        if (ReadWindowPosition(settingsKey, stored)) PlaceWindow(stored.x, stored.y);
    }
    running = true;
    core.Start([this](BridgeEvent event) {
        window->Post([this, event = std::move(event)] { OnBridgeEvent(event); });
    });
}

void MainWindow::CloseMainWindow() {
    core.Stop();
    running = false;
    SaveWindowPosition();
    window->EndDialog();
}

void MainWindow::PlaceWindow(int32_t x, int32_t y) {
    WindowPlacement placement = window->Placement();
    WindowRect& r = placement.restored;
    r = {x, y, x + r.right - r.left, y + r.bottom - r.top};
    window->SetPlacement(placement);
}

// The restored rectangle, so a minimised window saves where it would be restored to.
void MainWindow::SaveWindowPosition() {
    const WindowRect restored = window->Placement().restored;
    orvanel::SaveWindowPosition(settingsKey, {restored.left, restored.top});
}

// The static IP field is enabled only by its check box.
void MainWindow::EnableBridgeControls(BridgeControls state) {
    const bool enable = state != BridgeControls::Disabled;
    for (int id : {kStaticIpAddress, kLocalInterfaceIp, kBridgeAddressIp})
        window->Enable(id, false);
    if (state != BridgeControls::EnabledButStaticIp) {
        window->Enable(kStoreStaticIpButton, enable);
        window->Enable(kStaticIpCheck, enable);
    }
    for (int id : {kStoreBusNumberButton, kStoreBitRateButton, kQueryButton, kSetActiveButton,
                   kBitRateCombo, kBusNumberEdit})
        window->Enable(id, enable);
}

void MainWindow::ClearBridgeFields() {
    window->SetAddress(kLocalInterfaceIp, std::nullopt);
    staticIpEnabled = 0;
    window->SetAddress(kStaticIpAddress, std::nullopt);
    EnableBridgeControls(BridgeControls::Disabled);
    window->SetText(kBridgeMacEdit, "");
    window->SetText(kProtocolVersionEdit, "");
    window->SetAddress(kBridgeAddressIp, std::nullopt);
    window->SetText(kBusNumberEdit, "");
    window->Select(kBitRateCombo, -1);
    window->SetText(kBitRateCombo, "");
    window->SetText(kFirmwareVersionEdit, "");
    PostUpdateFields();
}

void MainWindow::PostUpdateFields() {
    window->Post([this] { window->SetChecked(kStaticIpCheck, staticIpEnabled != 0); });
}

void MainWindow::ShowAboutBox() {
    window->RunModal(AboutBoxTemplate());
}

void MainWindow::ShowTransportError(const std::string& text) {
    window->StopTimer(kAgeingTimer);
    window->ShowMessage(text, kAppTitle, MessageIcon::Error, MessageButtons::Ok);
    window->StartTimer(kAgeingTimer, kTimerPeriodMs);
}

void MainWindow::OnBridgeEvent(const BridgeEvent& event) {
    if (running) std::visit([this](const auto& e) { Handle(e); }, event);
}

// A new bridge keeps the ageing timer's next tick a whole period away.
void MainWindow::Handle(const BridgeAdded& added) {
    if (restartsPending > 0) return;
    bridges->Add(added.bridge, added.position, added.active);
    window->StartTimer(kAgeingTimer, kTimerPeriodMs);
    OnSelectBridge();
}

void MainWindow::Handle(const BridgeGone& gone) {
    if (restartsPending > 0) return;
    bridges->Remove(gone.mac);
    OnSelectBridge();
}

void MainWindow::Handle(const BridgesCleared&) {
    --restartsPending;
}

void MainWindow::Handle(const ActiveBridgeChanged& changed) {
    if (restartsPending == 0) bridges->MarkActive(changed.port, changed.busId);
}

void MainWindow::Handle(const TransportFailed& failed) {
    ShowTransportError(failed.text);
    if (firmwareLoadPending) ShowLoaderForManualReset();
}

void MainWindow::OnRefresh() {
    core.ReadActiveBridge();
    core.RestartDiscovery();
    ForgetBridges();
}

void MainWindow::ForgetBridges() {
    ++restartsPending;
    // A firmware upgrade waiting for a version reply waits no more.
    firmwareLoadPending = false;
    bridges->Clear();
    shownMac.reset();
    window->StopTimer(kReplyTimer);
    ClearBridgeFields();
}

void MainWindow::OnSetActive() {
    if (const BridgeEntry* selected = bridges->Selected()) core.SetActive(selected->mac);
}

void MainWindow::OnLoopbackOnly() {
    core.SetLoopbackOnly();
}

}  // namespace orvanel
