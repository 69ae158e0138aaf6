#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "core/BridgeCore.h"
#include "loader/BootLoaderServer.h"
#include "loader/FirmwareLoader.h"
#include "upgrade/LoaderView.h"
#include "upgrade/SocketWatch.h"
#include "upgrade/UdpServerSockets.h"
#include "window/Window.h"

namespace orvanel {

// The firmware loader window: the image file (step 1), the temporary address the bridge
// uses while it is programmed (step 2), and Load (step 3), which starts the boot loader
// server and, in automatic mode, has the bridge core restart the bridge. After "Done" it
// follows the bridge back and shows the firmware it then runs. It lives for the whole run,
// hidden while not in use, beside the main window.
class LoaderWindow : public DialogLogic,
                     public LoaderView,
                     public SocketWatch,
                     public FirmwareLoader {
public:
    LoaderWindow();

    // The file named on the command line; before the window is created.
    void SetFirmwareFile(const std::string& name);
    // The pace of the blocks served (see BootLoaderServer::SetBlockInterval).
    void SetBlockInterval(std::chrono::milliseconds interval);
    // The bridges: the interfaces to serve, the restart command, the upgraded bridge's
    // version. Before the window is first shown.
    void SetCore(BridgeCore& bridges) { core_ = &bridges; }

    void OnInitDialog(Window& window) override;
    void OnCommand(int id) override;
    void OnTimer(int id) override;
    void OnCancel() override;
    void OnMenuCommand(int) override {}
    void OnShowWindow(bool shown) override;

    void SetTargetBridge(uint32_t address, uint64_t mac) override;
    void ClearTargetBridge() override;
    void SetPresentFirmware(const FirmwareVersionReply& firmware) override;
    void SetResetMode(ResetMode mode) override;
    void ShowOver(const Window& owner) override;
    bool Upgrading() const override { return server_.Busy(); }

    void ShowStatus(const std::string& text) override;
    void SetProgressRange(int32_t maximum) override;
    void SetProgressPosition(int32_t position) override;
    void SetLoadCaption(const std::string& caption) override;

    void Watch(int socket) override;
    void Unwatch(int socket) override;

    void OnBrowse();
    void OnLoad();
    void Close();

private:
    using Clock = BootLoaderServer::Clock;

    // The stored file name and status text into their controls.
    void ShowStoredValues();
    void OnReadable(int socket);
    void StopFollowingUpgradedBridge();

    Window* window_ = nullptr;
    BridgeCore* core_ = nullptr;
    UdpServerSockets sockets_;
    BootLoaderServer server_{sockets_, *this, *this};
    std::string fileName_;
    std::string statusText_;
    bool fileGiven_ = false;
    ResetMode resetMode_ = ResetMode::Automatic;
    // The bridge chosen with "Load Firmware", and the firmware it said it runs; none without a
    // choice.
    std::optional<uint64_t> bridgeMac_;
    std::optional<FirmwareVersionReply> firmwareBefore_;
    // From "Done" on, the upgraded bridge is followed back, for a bounded time.
    bool following_ = false;
};

}  // namespace orvanel
