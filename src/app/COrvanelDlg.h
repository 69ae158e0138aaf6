#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "CanUdpClient.h"
#include "SettingsKey.h"
#include "Window.h"

namespace orvanel {

// The main window's logic: its controls' states, its placement, the active-bridge values it
// reads from the settings store, and the routing of its events. The bridge list, the
// settings of the selected bridge and the firmware upgrade attach their handlers to the
// event table here.
class COrvanelDlg : public DialogLogic {
public:
    explicit COrvanelDlg(SettingsBackend& settings) : settingsKey(settings) {}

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
    void EnableBridgeControls(bool enable, bool withStaticIp);
    void ClearBridgeFields();
    // Moves staticIpEnabled into the check box; runs as a task posted to the window thread.
    void OnUpdateFields();
    void ShowAboutBox();
    // The transport client's local interface addresses (for the firmware loader); writes
    // nothing while there is no client.
    size_t GetInterfaceAddresses(std::span<uint32_t> addresses) const;

    int32_t activePort = 0;
    uint32_t activeLocalAddr = 0;
    uint64_t activeBusId = 0;

private:
    // The task that other threads post to have the check box follow staticIpEnabled.
    void PostUpdateFields();

    Window* window = nullptr;
    int32_t staticIpEnabled = 0;
    std::unique_ptr<CanUdpClient> client;
    // The window's lock, from initialisation to closing.
    std::optional<std::recursive_mutex> listLock;
    SettingsKey settingsKey;
    int32_t startX = 0;
    int32_t startY = 0;
    bool startPositionGiven = false;
};

}  // namespace orvanel
