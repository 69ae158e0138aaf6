#include "app/MainWindow.h"

#include <string>

#include "app/DialogTemplates.h"
#include "transport/IOException.h"
#include "app/MainWindowControls.h"
#include "settings/StoredSettings.h"
#include "bridges/BridgeProtocol.h"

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
        case kRefreshButton: return OnRefresh();
        case kSetActiveButton: return OnSetActive();
        case kLoopbackOnlyButton: return OnLoopbackOnly();
        case kLoadFirmwareButton: return OnLoadFirmware();
        case kStaticIpCheck: return OnStaticIpCheck();
        case kQueryButton: return OnQuery();
        case kStoreStaticIpButton: return OnStoreStaticIp();
        case kStoreBitRateButton: return OnStoreBitRate();
        case kStoreBusNumberButton: return OnStoreBusNumber();
        case kBridgeList: {
            std::lock_guard lock(*listLock);
            bridges->TakeUserSelection(window->Selection(kBridgeList));
            return OnSelectBridge();
        }
    }
}

// Timer 1 is the reply timer, timer 2 the ageing timer; any other does nothing.
void MainWindow::OnTimer(int id) {
    if (id == kReplyTimer) OnReplyTimer();
    if (id == kAgeingTimer) OnAgeingTimer();
}

void MainWindow::OnCancel() { CloseMainWindow(); }

void MainWindow::OnMenuCommand(int command) {
    if ((command & ~0xF) == kAboutCommand) ShowAboutBox();
}

void MainWindow::InitMainWindow() {
    bridges.emplace(*window, kBridgeList);
    window->AddMenuItem(kAboutCommand, kAboutMenuText);
    window->SetLineHeight(kBridgeList, 16);
    ReadActiveSettings();
    staticIpEnabled = 0;
    window->SetChecked(kStaticIpCheck, false);
    EnableBridgeControls(BridgeControls::Disabled);
    if (startPositionGiven) {
        PlaceWindow(startX, startY);
    } else {
        WindowPosition stored{};
        if (ReadWindowPosition(settingsKey, stored)) PlaceWindow(stored.x, stored.y);
    }
    listLock.emplace();
    CreateClient();
}

void MainWindow::CloseMainWindow() {
    CloseClient();
    listLock.reset();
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

void MainWindow::ReadActiveSettings() {
    std::unique_lock<std::recursive_mutex> lock;
    if (listLock) lock = std::unique_lock(*listLock);
    ActiveBridgeSettings active{0, 0, activeBusId};
    ReadActiveBridge(settingsKey, active);
    activePort = active.port;
    activeLocalAddr = active.localAddr;
    activeBusId = active.busId;
}

// The static IP field is enabled only by its check box.
void MainWindow::EnableBridgeControls(BridgeControls state) {
    const bool enable = state != BridgeControls::Disabled;
    for (int id : {kStaticIpAddress, kLocalInterfaceIp, kBridgeAddressIp}) window->Enable(id, false);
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
    window->Post([this] { OnUpdateFields(); });
}

void MainWindow::OnUpdateFields() { window->SetChecked(kStaticIpCheck, staticIpEnabled != 0); }

void MainWindow::ShowAboutBox() { window->RunModal(AboutBoxTemplate()); }

// The listener is registered before listLock is taken: the receive threads take the
// client's listener lock first and listLock inside it, so every thread keeps that order.
void MainWindow::CreateClient() {
    try {
        auto created = std::make_unique<CanUdpClient>(kGroupAddress, kBridgePort, kProtocol1Bus0,
                                                      1, 0, kClientBusIdMask);
        created->SetListener(this);
        std::lock_guard lock(*listLock);
        client = std::move(created);
        client->Open();
    } catch (const IOException& e) {
        ShowTransportError(e.Message());
    }
}

void MainWindow::ShowTransportError(const std::string& text) {
    window->StopTimer(kAgeingTimer);
    window->ShowMessage(text, kAppTitle, MessageIcon::Error, MessageButtons::Ok);
    window->StartTimer(kAgeingTimer, kTimerPeriodMs);
}

// Joining the receive threads happens without listLock, which a thread may be waiting for
// inside the listener; so no thread is left in the window once the client is gone. A
// receive thread that reads `client` under listLock finds it whole or not at all.
void MainWindow::CloseClient() {
    closing = true;
    std::unique_ptr<CanUdpClient> closed;
    {
        std::lock_guard lock(*listLock);
        if (client) client->Close();
        closed = std::move(client);
    }
    closed.reset();
}

void MainWindow::RestartDiscovery() {
    CloseClient();
    {
        std::lock_guard lock(*listLock);
        awaitingVersion = false;
        awaitingIpSettings = false;
        // A firmware upgrade waiting for a version reply waits no more: a later reply comes
        // from whatever bridge is then queried.
        firmwareLoadPending = false;
        bridges->Clear();
        shownIndex.reset();
        window->StopTimer(kReplyTimer);
        retried = false;
        ClearBridgeFields();
    }
    closing = false;
    CreateClient();
}

void MainWindow::OnRefresh() {
    ReadActiveSettings();
    RestartDiscovery();
}

// On a receive thread. What the window must show is posted to the window thread in order,
// so this thread never waits for it.
void MainWindow::OnPacketReceived(CanPacket* packet) {
    if (closing) return;
    if (!IsHeartbeat(*packet, kClientBusIdMask)) return OnConfigReply(*packet);
    std::lock_guard lock(*listLock);
    if (!bridges->Heard(EntryFromHeartbeat(*packet), activePort, activeBusId)) return;
    window->Post([this] {
        if (!listLock) return;  // the window closed meanwhile
        window->StartTimer(kAgeingTimer, kTimerPeriodMs);
        std::lock_guard lock(*listLock);
        OnSelectBridge();
    });
}

// Never waits for the lock: a busy lock skips the tick. A removed selection leaves nothing
// shown through OnSelectBridge.
void MainWindow::OnAgeingTimer() {
    std::unique_lock lock(*listLock, std::try_to_lock);
    if (!lock) return;
    const bool removed = bridges->Age();
    lock.unlock();
    if (removed) {
        std::lock_guard relock(*listLock);
        OnSelectBridge();
    }
}

void MainWindow::OnSetActive() {
    std::lock_guard lock(*listLock);
    const int s = bridges->selection();
    if (s < 0 || s >= static_cast<int>(bridges->entries().size())) return;
    const BridgeEntry& entry = bridges->entries()[static_cast<size_t>(s)];
    WriteActiveBridge(settingsKey, {entry.port, entry.localAddr, entry.busId});
    ReadActiveSettings();
    bridges->Rebuild(activePort, activeBusId);
}

void MainWindow::OnLoopbackOnly() {
    WriteLoopbackOnly(settingsKey);
    ReadActiveSettings();
}

size_t MainWindow::GetInterfaceAddresses(std::span<uint32_t> addresses) const {
    return client ? client->GetInterfaceAddresses(addresses) : 0;
}

}  // namespace orvanel
