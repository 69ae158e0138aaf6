#include "COrvanelDlg.h"
#include "ConfigCommand.h"
#include "IOException.h"
#include "MainWindowControls.h"

// Requests to a bridge of the list and the replies to its queries. Requests go out from the
// window thread over a TCP connection to the bridge; replies come back on the connection's
// receive thread. A query unanswered after one tick of the reply timer is sent once more; at
// the next tick the window gives up.

namespace orvanel {

namespace {

// Both halves of the tag that opens every connection to a bridge.
constexpr ConnectionTag kBridgeConnectionTag{1, 1};

}  // namespace

std::optional<int32_t> COrvanelDlg::SelectedBridge() const {
    const int32_t s = bridges->selection();
    if (s < 0 || s >= static_cast<int32_t>(bridges->entries().size())) return std::nullopt;
    return s;
}

void COrvanelDlg::SendConfigCommand(int32_t index, uint8_t code, uint64_t value, unsigned length,
                                    bool isQuery) {
    std::lock_guard lock(*listLock);
    const auto& entries = bridges->entries();
    if (index < 0 || index >= static_cast<int32_t>(entries.size()) || !client) return;
    const uint32_t address = entries[static_cast<size_t>(index)].address;
    try {
        // A connection left open for another bridge's reply would carry this request to that
        // bridge.
        if (address != connectedBridge) client->CloseTcp();
        client->ConnectTcp(address, kBridgeConnectionTag);
        connectedBridge = address;
        client->QueueFrame(ConfigRequest(code, value, length, isQuery));
        client->FlushTo(address, true);
        // A query's connection stays open for the reply.
        if (!isQuery) client->CloseTcp();
    } catch (const IOException& e) {
        // What failed to go out must not go out later, perhaps to another bridge.
        client->DiscardQueue();
        awaitingVersion = false;
        awaitingIpSettings = false;
        // The caller may hold listLock; the box waits until the window thread is free, so no
        // receive thread waits on the lock behind it.
        // A firmware upgrade waiting for this query goes on in manual mode.
        window->Post([this, text = e.Message()] {
            if (!listLock) return;
            ShowTransportError(text);
            if (firmwareLoadPending) ShowLoaderForManualReset();
        });
    }
}

// On the receive thread that brought the packet. The window follows through one posted
// task; the connection is closed here, as the reply has come.
void COrvanelDlg::OnConfigReply(const CanPacket& packet) {
    const auto data = packet.data();
    if (IsConfigReply(packet, FirmwareVersion) && awaitingVersion.exchange(false)) {
        window->Post([this, reply = ReadFirmwareVersion(data)] {
            if (!listLock) return;
            window->Enable(kQueryButton, true);
            window->SetText(kFirmwareVersionEdit, FirmwareVersionText(reply));
            if (firmwareLoadPending) ShowLoaderAfterVersion(reply.version);
        });
    } else if (IsConfigReply(packet, StaticIp) && awaitingIpSettings.exchange(false)) {
        window->Post([this, reply = ReadStaticIp(data)] {
            if (!listLock) return;
            std::lock_guard lock(*listLock);
            if (shownIndex < 0) return;  // discovery restarted meanwhile
            window->SetAddress(kStaticIpAddress, reply.address);
            staticIpEnabled = reply.enabled;
            EnableBridgeControls(true, true);
            window->Enable(kStaticIpAddress, staticIpEnabled != 0);
            OnUpdateFields();
        });
    } else {
        return;
    }
    std::lock_guard lock(*listLock);
    if (client) client->CloseTcp();
}

// The give-up clears the flags before its box, so a reply that comes while the user reads
// "failed" is not shown behind it.
void COrvanelDlg::OnReplyTimer() {
    if (!awaitingVersion && !awaitingIpSettings) {
        window->StopTimer(kReplyTimer);
        retried = false;
        return;
    }
    if (retried) {
        window->StopTimer(kReplyTimer);
        retried = false;
        awaitingIpSettings = false;
        awaitingVersion = false;
        window->Enable(kQueryButton, true);
        {
            std::lock_guard lock(*listLock);
            if (client) client->CloseTcp();
        }
        window->ShowMessage("Failed to read bridge settings or out of date firmware",
                            kSettingsTitle, MessageIcon::Warning, MessageButtons::Ok);
        if (firmwareLoadPending) ShowLoaderForManualReset();
        return;
    }
    retried = true;
    std::lock_guard lock(*listLock);
    const int32_t s = bridges->selection();
    if (awaitingIpSettings)
        SendConfigCommand(s, StaticIp, 0, 5, true);
    else
        SendConfigCommand(s, FirmwareVersion, 0, 7, true);
}

}  // namespace orvanel
