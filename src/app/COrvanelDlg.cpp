/*
 * Drives the main window's controls, placement and stored active-bridge values. OnInitDialog keeps
 * the window pointer that the other methods use, so it has to come before them. The listLock
 * object exists from the end of InitMainWindow to the start of CloseMainWindow, and its presence
 * also tells posted tasks whether the window is still running.
 */
#include "COrvanelDlg.h"

#include "DialogTemplates.h"
#include "MainWindowControls.h"
#include "StoredSettings.h"

namespace orvanel {

void COrvanelDlg::SetStartPosition(int32_t x, int32_t y) {
    startX = x;
    startY = y;
    startPositionGiven = true;
}

void COrvanelDlg::OnInitDialog(Window& created) {
    window = &created;
    InitMainWindow();
}

// The event table. Buttons and the list's selection arrive here by control ID.
void COrvanelDlg::OnCommand(int) {}

// Timer 1 is the reply timer, timer 2 the ageing timer; any other does nothing.
void COrvanelDlg::OnTimer(int) {}

void COrvanelDlg::OnCancel() { CloseMainWindow(); }

void COrvanelDlg::OnMenuCommand(int command) {
    // The low four bits are masked off before comparing, as Windows uses them internally in system
    // menu commands: 0x13 is compared as 0x10.
    if ((command & ~0xF) == kAboutCommand) ShowAboutBox();
}

void COrvanelDlg::InitMainWindow() {
    window->AddMenuItem(kAboutCommand, kAboutMenuText);
    window->SetLineHeight(kBridgeList, 16);
    ReadActiveSettings();
    staticIpEnabled = 0;
    window->SetChecked(kStaticIpCheck, false);
    EnableBridgeControls(false, true);
    if (startPositionGiven) {
        PlaceWindow(startX, startY);
    } else {
        // With no stored position the window stays where the toolkit put it.
        WindowPosition stored{};
        if (ReadWindowPosition(settingsKey, stored)) PlaceWindow(stored.x, stored.y);
    }
    listLock.emplace();
}

void COrvanelDlg::CloseMainWindow() {
    // Tasks already posted by the request code test listLock and return once it is empty, so it
    // goes before the window ends.
    listLock.reset();
    SaveWindowPosition();
    window->EndDialog();
}

void COrvanelDlg::PlaceWindow(int32_t x, int32_t y) {
    WindowPlacement placement = window->Placement();
    WindowRect& r = placement.restored;
    // The size is kept and only the corner moves: {100, 50, 500, 250} placed at (10, 20) becomes
    // {10, 20, 410, 220}. The right-hand side is worked out from the old rectangle before the
    // assignment.
    r = {x, y, x + r.right - r.left, y + r.bottom - r.top};
    window->SetPlacement(placement);
}

// The restored rectangle, so a minimised window saves where it would be restored to.
void COrvanelDlg::SaveWindowPosition() {
    const WindowRect restored = window->Placement().restored;
    orvanel::SaveWindowPosition(settingsKey, {restored.left, restored.top});
}

void COrvanelDlg::ReadActiveSettings() {
    std::unique_lock<std::recursive_mutex> lock;
    // InitMainWindow calls this before the lock exists, so locking is conditional.
    if (listLock) lock = std::unique_lock(*listLock);
    // Port and local address start from 0, but the bus ID starts from its present value, so a read
    // that leaves it untouched keeps it.
    ActiveBridgeSettings active{0, 0, activeBusId};
    ReadActiveBridge(settingsKey, active);
    activePort = active.port;
    activeLocalAddr = active.localAddr;
    activeBusId = active.busId;
}

// The static-IP pair is enabled only by a bridge's static-IP reply, and the static IP field
// only by its check box.
void COrvanelDlg::EnableBridgeControls(bool enable, bool withStaticIp) {
    for (int id : {kStaticIpAddress, kLocalInterfaceIp, kBridgeAddressIp}) window->Enable(id, false);
    // Enabling without withStaticIp leaves the pair as it is, while disabling turns it off
    // whatever withStaticIp says.
    if (withStaticIp || !enable) {
        window->Enable(kStoreStaticIpButton, enable);
        window->Enable(kStaticIpCheck, enable);
    }
    for (int id : {kStoreBusNumberButton, kStoreBitRateButton, kQueryButton, kSetActiveButton,
                   kBitRateCombo, kBusNumberEdit})
        window->Enable(id, enable);
}

void COrvanelDlg::ClearBridgeFields() {
    window->SetAddress(kLocalInterfaceIp, std::nullopt);
    staticIpEnabled = 0;
    window->SetAddress(kStaticIpAddress, std::nullopt);
    EnableBridgeControls(false, false);
    window->SetText(kBridgeMacEdit, "");
    window->SetText(kProtocolVersionEdit, "");
    window->SetAddress(kBridgeAddressIp, std::nullopt);
    window->SetText(kBusNumberEdit, "");
    window->Select(kBitRateCombo, -1);
    window->SetText(kBitRateCombo, "");
    window->SetText(kFirmwareVersionEdit, "");
    PostUpdateFields();
}

void COrvanelDlg::PostUpdateFields() {
    // The flag is read when the task runs, not when it is posted, so the check box gets the latest
    // value.
    window->Post([this] { OnUpdateFields(); });
}

void COrvanelDlg::OnUpdateFields() { window->SetChecked(kStaticIpCheck, staticIpEnabled != 0); }

void COrvanelDlg::ShowAboutBox() { window->RunModal(AboutBoxTemplate()); }

size_t COrvanelDlg::GetInterfaceAddresses(std::span<uint32_t> addresses) const {
    return client ? client->GetInterfaceAddresses(addresses) : 0;
}

}  // namespace orvanel
