#include <cstdio>
#include <string>

#include "bridges/BusNumberChoice.h"
#include "app/MainWindow.h"
#include "bridges/ConfigCommand.h"
#include "platform/Ipv4.h"
#include "app/MainWindowControls.h"
#include "settings/StoredSettings.h"
#include "app/TypedNumber.h"

// The "Selected bridge" group: what the selected bridge's heartbeat told, its static address
// asked from it, its firmware version on request, and the three stores. Every store sends
// one request and restarts discovery, so the list is rebuilt from the bridges' next
// heartbeats.

namespace orvanel {

namespace {

constexpr int64_t kMinBitRate = 50;
constexpr int64_t kMaxBitRate = 1000;

}  // namespace

// Shows what the selected bridge's heartbeat told and asks the bridge for its static
// address; the caller holds listLock.
void MainWindow::OnSelectBridge() {
    const int s = bridges->selection();
    if (s != shownIndex) ClearBridgeFields();
    const auto& entries = bridges->entries();
    if (s < 0 || s >= static_cast<int>(entries.size())) {
        shownIndex.reset();  // so the next bridge selected at the old position is shown
        return;
    }
    if (s == shownIndex) return;
    const BridgeEntry& entry = entries[static_cast<size_t>(s)];
    EnableBridgeControls(BridgeControls::EnabledButStaticIp);
    window->SetText(kBridgeMacEdit, MacText(entry.mac));
    const uint64_t family = entry.busId & kFamilyMask;
    if (family == kProtocol1Family) {
        window->SetText(kProtocolVersionEdit, "1.00");
        window->SetText(kBusNumberEdit, std::to_string(entry.busId & 0xF));
    } else if (family == kProtocol2Family) {
        window->SetText(kProtocolVersionEdit, "2.00");
        window->SetText(kBusNumberEdit, std::to_string(entry.busId & 0xFFFF));
    } else {
        window->SetText(kProtocolVersionEdit, "Unrecognised Protocol");
    }
    window->SetAddress(kBridgeAddressIp, entry.address);
    ShowBitRate(entry.bitRate);
    window->SetAddress(kLocalInterfaceIp, entry.localAddr);
    window->StartTimer(kReplyTimer, kTimerPeriodMs);
    awaitingIpSettings = true;
    SendConfigCommand(s, QueryStaticIp());
    shownIndex = s;
}

// Selects the bit rate in the list, adding it in order (for the rest of the run) when the
// list lacks it. The warning is posted: the caller holds listLock, which no box may keep.
void MainWindow::ShowBitRate(uint16_t bitRate) {
    const std::string text = std::to_string(bitRate);
    const int count = window->LineCount(kBitRateCombo);
    int position = -1;
    for (int i = 0; i < count && position < 0; ++i)
        if (window->LineText(kBitRateCombo, i) == text) position = i;
    for (int i = 0; i < count && position < 0; ++i) {
        if (std::stol(window->LineText(kBitRateCombo, i)) > bitRate) {
            window->InsertLine(kBitRateCombo, i, text);
            position = i;
        }
    }
    if (position >= 0) {
        window->Select(kBitRateCombo, position);
        return;
    }
    window->Post([this] {
        if (!listLock) return;
        window->ShowMessage("Unable to process bridge CAN bitrate. Please manually enter bitrate",
                            kSettingsTitle, MessageIcon::Warning, MessageButtons::Ok);
    });
}

void MainWindow::OnStaticIpCheck() {
    staticIpEnabled = staticIpEnabled == 0 ? 1 : 0;
    window->Enable(kStaticIpAddress, staticIpEnabled == 1);
}

void MainWindow::OnQuery() {
    std::lock_guard lock(*listLock);
    if (const auto s = SelectedBridge()) {
        window->StartTimer(kReplyTimer, kTimerPeriodMs);
        awaitingVersion = true;
        SendConfigCommand(*s, QueryFirmwareVersion());
    }
    window->Enable(kQueryButton, false);
}

void MainWindow::OnStoreStaticIp() {
    const auto mac = SelectedMac();
    if (!mac) return;
    uint32_t address = 0;  // switches the static address off
    if (staticIpEnabled != 0) {
        address = window->Address(kStaticIpAddress).value_or(0);
        bool reachable = false;
        {
            std::lock_guard lock(*listLock);
            reachable = client && client->IsOnLocalSubnet(address);
        }
        if (!reachable &&
            window->ShowMessage("Chosen static IP address will not be reachable on this PC.\r\n"
                                "Do you wish to proceed?",
                                kSettingsTitle, MessageIcon::Warning,
                                MessageButtons::YesNo) != MessageResult::Yes)
            return;
    }
    SendToBridge(*mac, StoreStaticIp(address));
    RestartDiscovery();
}

void MainWindow::OnStoreBitRate() {
    const int64_t rate = TypedNumber(window->Text(kBitRateCombo));
    if (rate < kMinBitRate || rate > kMaxBitRate) {
        char text[64];
        std::snprintf(text, sizeof text, "CAN bitrate must be between %d and %d.",
                      static_cast<int>(kMinBitRate), static_cast<int>(kMaxBitRate));
        window->ShowMessage(text, kSettingsTitle, MessageIcon::Error, MessageButtons::Ok);
        return;
    }
    {
        std::lock_guard lock(*listLock);
        if (const auto s = SelectedBridge())
            SendConfigCommand(*s, StoreBitRate(static_cast<uint16_t>(rate)));
    }
    RestartDiscovery();
}

void MainWindow::OnStoreBusNumber() {
    const bool shiftHeld = window->IsShiftHeld();
    const int64_t number = TypedNumber(window->Text(kBusNumberEdit));
    uint64_t mac = 0;
    uint64_t busId = 0;
    {
        std::lock_guard lock(*listLock);
        const auto selected = SelectedBridge();
        if (!selected) return;
        const BridgeEntry& entry = bridges->entries()[static_cast<size_t>(*selected)];
        mac = entry.mac;
        busId = entry.busId;
    }
    const BusNumberChoice choice = ChooseBusNumber(busId, number, shiftHeld);
    if (choice.kind == BusNumberChoice::Store) return StoreBusId(choice.newBusId, mac);
    if (choice.kind == BusNumberChoice::AskUpgrade &&
        window->ShowMessage("Current bridge protocol version is 1.00.\r\n"
                            "Bridge will be upgraded to version 2.00.",
                            kSettingsTitle, MessageIcon::Warning,
                            MessageButtons::OkCancel) == MessageResult::Ok)
        return StoreBusId(choice.newBusId, mac);
    char text[64];
    std::snprintf(text, sizeof text, "Bus number must be between 0 and %d.", choice.limit);
    window->ShowMessage(text, kSettingsTitle, MessageIcon::Error, MessageButtons::Ok);
}

// The active bridge keeps being the active one under its new bus identifier: the settings
// store follows, and the other values there stay as they were. The bridge is found by its
// MAC, as the list may have changed behind the upgrade question.
void MainWindow::StoreBusId(uint64_t newBusId, uint64_t mac) {
    {
        std::lock_guard lock(*listLock);
        if (const auto index = bridges->IndexOf(mac)) {
            SendConfigCommand(*index, orvanel::StoreBusId(newBusId));
            if (IsActiveBridge(bridges->entries()[static_cast<size_t>(*index)], activePort,
                               activeBusId)) {
                WriteBusNumber(settingsKey, newBusId);
                ReadActiveSettings();
            }
        }
    }
    RestartDiscovery();
}

}  // namespace orvanel
