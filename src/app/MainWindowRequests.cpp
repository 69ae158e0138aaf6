#include "app/MainWindow.h"
#include "bridges/ConfigCommand.h"
#include "transport/IOException.h"
#include "app/MainWindowControls.h"

// Requests to a bridge of the list and the replies to its queries. Requests go out from the
// window thread over a TCP connection to the bridge; replies come back on the connection's
// receive thread. A query unanswered after one tick of the reply timer is sent once more; at
// the next tick the window gives up.

namespace orvanel {

namespace {

// Both halves of the tag that opens every connection to a bridge.
constexpr ConnectionTag kBridgeConnectionTag{1, 1};

}  // namespace

std::optional<int32_t> MainWindow::SelectedBridge() const {
    const int32_t s = bridges->selection();
    if (s < 0 || s >= static_cast<int32_t>(bridges->entries().size())) return std::nullopt;
    return s;
}

std::optional<uint64_t> MainWindow::SelectedMac() {
    std::lock_guard lock(*listLock);
    const auto s = SelectedBridge();
    if (!s) return std::nullopt;
    return bridges->entries()[static_cast<size_t>(*s)].mac;
}

bool MainWindow::ShowsBridge(uint64_t mac) const {
    const auto s = SelectedBridge();
    return shownIndex && s && bridges->entries()[static_cast<size_t>(*s)].mac == mac;
}

void MainWindow::SendToBridge(uint64_t mac, const ConfigRequest& request) {
    std::lock_guard lock(*listLock);
    if (const auto index = bridges->IndexOf(mac)) SendConfigCommand(*index, request);
}

void MainWindow::SendConfigCommand(int32_t index, const ConfigRequest& request) {
    std::lock_guard lock(*listLock);
    const auto& entries = bridges->entries();
    if (index < 0 || index >= static_cast<int32_t>(entries.size()) || !client) return;
    const BridgeEntry& entry = entries[static_cast<size_t>(index)];
    const uint32_t address = entry.address;
    try {
        // A connection left open for another bridge's reply would carry this request to that
        // bridge.
        if (address != connectedBridge) client->CloseTcp();
        client->ConnectTcp(address, kBridgeConnectionTag);
        connectedBridge = address;
        client->QueueFrame(request.frame);
        client->FlushTo(address, true);
        // A query's connection stays open for the reply.
        if (request.isQuery) {
            queriedMac = entry.mac;
            queriedAddress = address;
        } else {
            client->CloseTcp();
        }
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

// On the receive thread that brought the packet. A reply counts only when it came over the
// connection to the queried bridge: the group's datagrams carry their sender, a connection's
// packets none, and a connection left for another bridge no longer counts. The window
// follows through one posted task, which shows the reply only while that bridge is the one
// selected; the connection is closed here, as the reply has come.
void MainWindow::OnConfigReply(const CanPacket& packet) {
    const bool isVersion = IsConfigReply(packet, FirmwareVersion);
    if (packet.senderAddress() != 0 || (!isVersion && !IsConfigReply(packet, StaticIp))) return;
    std::lock_guard lock(*listLock);
    if (connectedBridge != queriedAddress) return;
    const auto data = packet.data();
    const uint64_t mac = queriedMac;
    if (isVersion && awaitingVersion.exchange(false)) {
        window->Post([this, mac, reply = ReadFirmwareVersion(data)] {
            if (!listLock) return;
            bool shown = false;
            {
                std::lock_guard shownLock(*listLock);
                shown = ShowsBridge(mac);
            }
            if (shown) {
                window->Enable(kQueryButton, true);
                window->SetText(kFirmwareVersionEdit, FirmwareVersionText(reply));
            }
            if (!firmwareLoadPending) return;
            // The repeat goes to the bridge selected by then, which may be another one: its
            // version says nothing of how the loader's bridge restarts.
            if (mac == firmwareLoadMac)
                ShowLoaderAfterVersion(reply.version);
            else
                ShowLoaderForManualReset();
        });
    } else if (!isVersion && awaitingIpSettings.exchange(false)) {
        window->Post([this, mac, reply = ReadStaticIp(data)] {
            if (!listLock) return;
            std::lock_guard shownLock(*listLock);
            if (!ShowsBridge(mac)) return;  // another bridge selected, or discovery restarted
            window->SetAddress(kStaticIpAddress, reply.address);
            staticIpEnabled = reply.enabled;
            EnableBridgeControls(BridgeControls::Enabled);
            window->Enable(kStaticIpAddress, staticIpEnabled != 0);
            OnUpdateFields();
        });
    } else {
        return;
    }
    if (client) client->CloseTcp();
}

// The give-up clears the flags before its box, so a reply that comes while the user reads
// "failed" is not shown behind it.
void MainWindow::OnReplyTimer() {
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
        SendConfigCommand(s, QueryStaticIp());
    else
        SendConfigCommand(s, QueryFirmwareVersion());
}

}  // namespace orvanel
