#include <string>

#include "app/MainWindow.h"
#include "app/MainWindowControls.h"
#include "bridges/BusDescription.h"
#include "bridges/TypedNumber.h"
#include "platform/Ipv4.h"

// The "Selected bridge" group: what the selected bridge's heartbeat told, its static address
// asked from it, its firmware version on request, and the three stores. A store that sends
// restarts discovery, so the list is rebuilt from the bridges' next heartbeats.

namespace orvanel {

// Shows what the selected bridge's heartbeat told and asks the bridge for its static
// address.
void MainWindow::OnSelectBridge() {
    const BridgeEntry* selected = bridges_->Selected();
    const std::optional<uint64_t> mac = bridges_->SelectedMac();
    if (mac != shownMac_) ClearBridgeFields();
    if (!selected) {
        shownMac_.reset();
        return;
    }
    if (mac == shownMac_) return;
    EnableBridgeControls(BridgeControls::EnabledButStaticIp);
    window_->SetText(kBridgeMacEdit, MacText(selected->mac));
    const BusDescription bus = DescribeBus(selected->busId);
    window_->SetText(kProtocolVersionEdit, bus.protocol);
    if (bus.busNumber) window_->SetText(kBusNumberEdit, std::to_string(*bus.busNumber));
    window_->SetAddress(kBridgeAddressIp, selected->address);
    ShowBitRate(selected->bitRate);
    window_->SetAddress(kLocalInterfaceIp, selected->localAddr);
    shownMac_ = mac;
    window_->StartTimer(kReplyTimer, kTimerPeriodMs);
    core_.Ask(*mac, Query::StaticIp);
}

// Selects the bit rate in the list, adding it in order (for the rest of the run) when the
// list lacks it. The warning is posted, so the fields are whole behind it.
void MainWindow::ShowBitRate(uint16_t bitRate) {
    const std::string text = std::to_string(bitRate);
    const int count = window_->LineCount(kBitRateCombo);
    int position = -1;
    for (int i = 0; i < count && position < 0; ++i)
        if (window_->LineText(kBitRateCombo, i) == text) position = i;
    for (int i = 0; i < count && position < 0; ++i) {
        if (std::stol(window_->LineText(kBitRateCombo, i)) > bitRate) {
            window_->InsertLine(kBitRateCombo, i, text);
            position = i;
        }
    }
    if (position >= 0) {
        window_->Select(kBitRateCombo, position);
        return;
    }
    window_->Post([this] {
        if (!running_) return;
        window_->ShowMessage("Unable to process bridge CAN bitrate. Please manually enter bitrate",
                             kSettingsTitle, MessageIcon::Warning, MessageButtons::Ok);
    });
}

void MainWindow::OnStaticIpCheck() {
    staticIpEnabled_ = staticIpEnabled_ == 0 ? 1 : 0;
    window_->Enable(kStaticIpAddress, staticIpEnabled_ == 1);
}

void MainWindow::OnQuery() {
    if (const BridgeEntry* selected = bridges_->Selected()) {
        window_->StartTimer(kReplyTimer, kTimerPeriodMs);
        core_.Ask(selected->mac, Query::FirmwareVersion);
    }
    window_->Enable(kQueryButton, false);
}

// Replies show only while their bridge is the one shown.
void MainWindow::Handle(const StaticIpRead& read) {
    if (read.mac != shownMac_) return;
    window_->SetAddress(kStaticIpAddress, read.reply.address);
    staticIpEnabled_ = read.reply.enabled;
    EnableBridgeControls(BridgeControls::Enabled);
    window_->Enable(kStaticIpAddress, staticIpEnabled_ != 0);
    window_->SetChecked(kStaticIpCheck, staticIpEnabled_ != 0);
}

void MainWindow::Handle(const NoReply&) {
    window_->Enable(kQueryButton, true);
    window_->ShowMessage(kNoReplyText, kSettingsTitle, MessageIcon::Warning, MessageButtons::Ok);
    if (firmwareLoadPending_) ShowLoaderForManualReset();
}

// The bridge is taken by its MAC before a question: the list may change while the box is
// open, and the core finds the bridge again after it, or sends nothing.
void MainWindow::OnStoreStaticIp() {
    const BridgeEntry* selected = bridges_->Selected();
    if (!selected) return;
    const uint64_t mac = selected->mac;
    std::optional<uint32_t> address;  // none switches the static address off
    if (staticIpEnabled_ != 0) address = window_->Address(kStaticIpAddress).value_or(0);
    BridgeCore::StoreResult result =
        core_.StoreStaticIp(mac, address, BridgeCore::Answer::NotAsked);
    if (result.kind == BridgeCore::StoreResult::Question)
        result = core_.StoreStaticIp(mac, address, AskUser(result.text, MessageButtons::YesNo));
    FollowStore(result);
}

void MainWindow::OnStoreBitRate() {
    const int64_t rate = TypedNumber(window_->Text(kBitRateCombo));
    const BridgeEntry* selected = bridges_->Selected();
    if (selected) FollowStore(core_.StoreBitRate(selected->mac, rate));
}

void MainWindow::OnStoreBusNumber() {
    const bool shiftHeld = window_->IsShiftHeld();
    const int64_t number = TypedNumber(window_->Text(kBusNumberEdit));
    const BridgeEntry* selected = bridges_->Selected();
    if (!selected) return;
    const uint64_t mac = selected->mac;
    BridgeCore::StoreResult result =
        core_.StoreBusNumber(mac, number, shiftHeld, BridgeCore::Answer::NotAsked);
    if (result.kind == BridgeCore::StoreResult::Question)
        result = core_.StoreBusNumber(mac, number, shiftHeld,
                                      AskUser(result.text, MessageButtons::OkCancel));
    FollowStore(result);
}

BridgeCore::Answer MainWindow::AskUser(const std::string& question, MessageButtons buttons) {
    const MessageResult answer =
        window_->ShowMessage(question, kSettingsTitle, MessageIcon::Warning, buttons);
    const bool yes = answer == MessageResult::Yes || answer == MessageResult::Ok;
    return yes ? BridgeCore::Answer::Yes : BridgeCore::Answer::No;
}

// A store that failed in the transport was told as TransportFailed, whose box shows the
// transport's text; discovery started again all the same.
void MainWindow::FollowStore(const BridgeCore::StoreResult& result) {
    switch (result.kind) {
        case BridgeCore::StoreResult::Sent:
        case BridgeCore::StoreResult::BridgeGone:
        case BridgeCore::StoreResult::Failed:
            return ForgetBridges();
        case BridgeCore::StoreResult::Refused:
            window_->ShowMessage(result.text, kSettingsTitle, MessageIcon::Error,
                                 MessageButtons::Ok);
            return;
        case BridgeCore::StoreResult::Question:
        case BridgeCore::StoreResult::Declined:
            return;
    }
}

}  // namespace orvanel
