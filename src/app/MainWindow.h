#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "bridges/BridgeList.h"
#include "bridges/ConfigCommand.h"
#include "transport/CanUdpClient.h"
#include "loader/FirmwareLoader.h"
#include "loader/LoaderHost.h"
#include "transport/PacketReceivedListener.h"
#include "settings/SettingsKey.h"
#include "window/Window.h"

namespace orvanel {

// The main window's logic: its controls' states, its placement, the active-bridge values it
// reads from the settings store, the routing of its events, and the list of bridges that
// the transport client's receive threads build from heartbeats. The settings of the
// selected bridge and the firmware upgrade attach their handlers to the event table here.
class MainWindow : public DialogLogic, public PacketReceivedListener, public LoaderHost {
public:
    MainWindow(SettingsBackend& settings, FirmwareLoader& loader)
        : settingsKey(settings), loader(loader) {}

    // From the command line; wins over the stored position.
    void SetStartPosition(int32_t x, int32_t y);

    void OnInitDialog(Window& window) override;
    void OnCommand(int id) override;
    void OnTimer(int id) override;
    void OnCancel() override;
    void OnMenuCommand(int command) override;

    void InitMainWindow();
    void CloseMainWindow();
    void PlaceWindow(int32_t x, int32_t y);
    void SaveWindowPosition();
    void ReadActiveSettings();
    // Which of a bridge's controls take input. The static-IP pair is enabled only by a
    // bridge's static-IP reply, so the selection alone leaves it as it is.
    enum class BridgeControls { Disabled, EnabledButStaticIp, Enabled };
    void EnableBridgeControls(BridgeControls state);
    void ClearBridgeFields();
    // Moves staticIpEnabled into the check box; runs as a task posted to the window thread.
    void OnUpdateFields();
    void ShowAboutBox();

    // The bridge list.
    void CreateClient();
    void CloseClient();
    void RestartDiscovery();
    void OnRefresh();
    void OnAgeingTimer();
    // The active bridge.
    void OnSetActive();
    void OnLoopbackOnly();

    // Requests to one bridge of the list, by position, and their replies.
    void SendConfigCommand(int32_t index, const ConfigRequest& request);
    // The same to a bridge named by its MAC, wherever the list now holds it; nothing when it
    // is no longer listed.
    void SendToBridge(uint64_t mac, const ConfigRequest& request);
    void OnReplyTimer();

    // The selected bridge's settings.
    void OnSelectBridge();
    void OnStaticIpCheck();
    void OnQuery();
    void OnStoreStaticIp();
    void OnStoreBitRate();
    void OnStoreBusNumber();
    void StoreBusId(uint64_t newBusId, uint64_t mac);

    // Runs on the client's receive threads.
    void OnPacketReceived(CanPacket* packet) override;
    // The firmware upgrade: the loader window is shown once the bridge's firmware version
    // tells how the bridge gets into its boot loader.
    void OnLoadFirmware();
    void ShowLoader();
    // The transport client's local interface addresses; writes nothing while there is no
    // client.
    size_t GetInterfaceAddresses(std::span<uint32_t> addresses) const override;
    // False while there is no client: with no interfaces, no address is reachable.
    bool IsOnLocalSubnet(uint32_t address) const override;
    void SendResetCommand(uint64_t mac) override;

    int32_t activePort = 0;
    uint32_t activeLocalAddr = 0;
    uint64_t activeBusId = 0;

private:
    // The task that other threads post to have the check box follow staticIpEnabled.
    void PostUpdateFields();

    void ShowBitRate(uint16_t bitRate);
    // A reply to an outstanding query; on a receive thread.
    void OnConfigReply(const CanPacket& packet);
    // A transport failure's own text, with no bridge ageing out behind the box.
    void ShowTransportError(const std::string& text);
    // The version reply decided the reset mode; shows the loader.
    void ShowLoaderAfterVersion(uint16_t version);
    // The version could not be read: the loader in manual mode, after a note.
    void ShowLoaderForManualReset();
    // The selected list position when it names a bridge; the caller holds listLock.
    std::optional<int32_t> SelectedBridge() const;
    // The selected bridge's MAC, taken under listLock, for a handler that asks the user
    // before it sends: the list may change while the box is open.
    std::optional<uint64_t> SelectedMac();
    // Whether the fields show the bridge with this MAC; the caller holds listLock.
    bool ShowsBridge(uint64_t mac) const;

    Window* window = nullptr;
    int32_t staticIpEnabled = 0;
    std::unique_ptr<CanUdpClient> client;
    // The bridges and their list box; exists while the window does.
    std::optional<BridgeList> bridges;
    // The window's lock, from initialisation to closing. It guards bridges, shownIndex and
    // the active values that the receive threads read.
    std::optional<std::recursive_mutex> listLock;
    // The list position whose settings the fields show.
    std::optional<int32_t> shownIndex;
    // Set while the client is being closed: heartbeats are then dropped.
    std::atomic<bool> closing = false;
    // Outstanding queries: set on the window thread, tested and cleared by the receive
    // thread that brings the reply, so a reply is taken once.
    std::atomic<bool> awaitingVersion = false;
    std::atomic<bool> awaitingIpSettings = false;
    // The outstanding query has been sent a second time.
    bool retried = false;
    // "Load Firmware" waits for the version reply to show the loader.
    std::atomic<bool> firmwareLoadPending = false;
    // The bridge that "Load Firmware" aims the loader at: only its own version decides the
    // reset mode. Written and read on the window thread.
    uint64_t firmwareLoadMac = 0;
    // The bridge that the TCP connection was last opened to.
    uint32_t connectedBridge = 0;
    // The bridge that the last query went to: a reply is taken only over the connection to
    // it, and shown only while it is the selected bridge. Guarded by listLock.
    uint64_t queriedMac = 0;
    uint32_t queriedAddress = 0;
    SettingsKey settingsKey;
    FirmwareLoader& loader;
    int32_t startX = 0;
    int32_t startY = 0;
    bool startPositionGiven = false;
};

}  // namespace orvanel
