#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/BridgeListBox.h"
#include "core/BridgeCore.h"
#include "loader/FirmwareLoader.h"
#include "settings/SettingsKey.h"
#include "window/Window.h"

namespace orvanel {

// The main window's logic: its events become calls of the bridge core, and the core's events
// become its controls, all on the window thread. It keeps what is a screen thing: the list
// box and the bridge chosen in it, the fields of the bridge shown, the timers that drive the
// core, its own placement, and the hand-over to the firmware loader window.
class MainWindow : public DialogLogic {
public:
    MainWindow(SettingsBackend& settings, BridgeCore& core, FirmwareLoader& loader)
        : settingsKey_(settings), core_(core), loader_(loader) {}

    // From the command line; wins over the stored position.
    void SetStartPosition(int32_t x, int32_t y);

    void OnInitDialog(Window& window) override;
    void OnCommand(int id) override;
    void OnTimer(int id) override;
    void OnCancel() override;
    void OnMenuCommand(int command) override;

private:
    // Which of a bridge's controls take input. The static-IP pair is enabled only by a
    // bridge's static-IP reply, so the selection alone leaves it as it is.
    enum class BridgeControls { Disabled, EnabledButStaticIp, Enabled };

    void InitMainWindow();
    void CloseMainWindow();
    void PlaceWindow(int32_t x, int32_t y);
    void SaveWindowPosition();
    void EnableBridgeControls(BridgeControls state);
    void ClearBridgeFields();
    // Has the check box follow staticIpEnabled_, as a task posted to the window thread.
    void PostUpdateFields();
    void ShowAboutBox();
    // A transport failure's own text, with no bridge ageing out behind the box.
    void ShowTransportError(const std::string& text);

    // The core's events.
    void OnBridgeEvent(const BridgeEvent& event);
    void Handle(const BridgeAdded& added);
    void Handle(const BridgeGone& gone);
    void Handle(const BridgesCleared&);
    void Handle(const ActiveBridgeChanged& changed);
    void Handle(const StaticIpRead& read);
    void Handle(const FirmwareVersionRead& read);
    void Handle(const NoReply&);
    void Handle(const TransportFailed& failed);

    void OnReplyTimer();

    // The list and the active bridge.
    void OnRefresh();
    // After the core started discovery again: the list and the fields empty, and the list's
    // events from before the restart ignored until the core says it has cleared.
    void ForgetBridges();
    void OnSetActive();
    void OnLoopbackOnly();

    // The selected bridge's settings.
    void OnSelectBridge();
    void ShowBitRate(uint16_t bitRate);
    void OnStaticIpCheck();
    void OnQuery();
    void OnStoreStaticIp();
    void OnStoreBitRate();
    void OnStoreBusNumber();
    // Asks the user a store's question.
    BridgeCore::Answer AskUser(const std::string& question, MessageButtons buttons);
    void FollowStore(const BridgeCore::StoreResult& result);

    // The firmware upgrade: the loader window is shown once the bridge's firmware version
    // tells how the bridge gets into its boot loader.
    void OnLoadFirmware();
    void ShowLoader();
    // The version reply decided the reset mode; shows the loader.
    void ShowLoaderAfterVersion(const FirmwareVersionReply& firmware);
    // The version could not be read: the loader in manual mode, after a note.
    void ShowLoaderForManualReset();

    Window* window_ = nullptr;
    SettingsKey settingsKey_;
    BridgeCore& core_;
    FirmwareLoader& loader_;
    // Between initialisation and closing: the core's events posted before closing are then
    // dropped.
    bool running_ = false;
    std::optional<BridgeListBox> bridges_;
    // Restarts of discovery whose BridgesCleared has not arrived yet: the list's events until
    // then are from before a restart.
    int restartsPending_ = 0;
    // The bridge whose settings the fields show.
    std::optional<uint64_t> shownMac_;
    int32_t staticIpEnabled_ = 0;
    // "Load Firmware" waits for the version reply to show the loader.
    bool firmwareLoadPending_ = false;
    // The bridge that "Load Firmware" aims the loader at: only its own version decides the
    // reset mode.
    uint64_t firmwareLoadMac_ = 0;
    int32_t startX_ = 0;
    int32_t startY_ = 0;
    bool startPositionGiven_ = false;
};

}  // namespace orvanel
