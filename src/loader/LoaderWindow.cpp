#include "loader/LoaderWindow.h"

#include <array>

#include "loader/LoaderControls.h"
#include "loader/LoaderStatus.h"
#include "platform/Ipv4.h"

namespace orvanel {

namespace {

// Offered to the bridge until "Load Firmware" proposes the bridge's own address.
const uint32_t kDefaultTemporaryAddress = *platform::ParseIpv4("192.168.0.100");

// At most this many local interfaces serve the boot loader.
constexpr size_t kMaxInterfaces = 256;

// How long a bridge may take after its upgrade to run and answer again.
constexpr auto kComeBackTime = std::chrono::seconds(60);

}  // namespace

LoaderWindow::LoaderWindow() = default;

void LoaderWindow::SetFirmwareFile(const std::string& name) {
    fileName = name;
    fileGiven = true;
}

void LoaderWindow::SetBlockInterval(std::chrono::milliseconds interval) {
    server.SetBlockInterval(interval);
}

void LoaderWindow::OnInitDialog(Window& created) {
    window = &created;
    server.SetState(Idle);
    window->SetAddress(kTemporaryAddressIp, kDefaultTemporaryAddress);
    resetMode = ResetMode::Automatic;
    if (fileGiven) window->Enable(kLoadButton, true);
    ShowStoredValues();
}

void LoaderWindow::OnCommand(int id) {
    switch (id) {
        case kBrowseButton:
            return OnBrowse();
        case kLoadButton:
            return OnLoad();
        case kCloseButton:
            return Close();
    }
}

void LoaderWindow::OnTimer(int id) {
    if (id != kServerTimer) return;
    const auto now = Clock::now();
    server.OnTick(now);
    if (!following) return;
    if (const auto outcome = core->CheckUpgradedBridge(now)) {
        following = false;
        ShowStatus(outcome->back ? UpgradedText(FirmwareVersionText(outcome->version))
                                 : kNotBackText);
    }
}

void LoaderWindow::OnCancel() {
    Close();
}

// The server ticks only while the window is shown: hidden, it has nothing to do.
void LoaderWindow::OnShowWindow(bool shown) {
    if (shown)
        window->StartTimer(kServerTimer, kServerTickMs);
    else
        window->StopTimer(kServerTimer);
    server.ForgetBootLoaderSocket();
}

void LoaderWindow::SetTargetBridge(uint32_t address, uint64_t mac) {
    window->SetAddress(kTemporaryAddressIp, address);
    bridgeMac = mac;
}

void LoaderWindow::ClearTargetBridge() {
    bridgeMac.reset();
}

void LoaderWindow::SetResetMode(ResetMode mode) {
    resetMode = mode;
    window->SetText(kResetInstruction,
                    mode == ResetMode::Automatic
                        ? "Press and hold the button on the CAN-Ethernet Bridge whilst "
                          "clicking the Load button below"
                        : "Click the Load button below. Then press and hold the button on "
                          "the CAN-Ethernet Bridge whilst cycling its power");
}

void LoaderWindow::ShowOver(const Window& owner) {
    const WindowRect over = owner.Placement().restored;
    WindowPlacement placement = window->Placement();
    WindowRect& r = placement.restored;
    const int32_t width = r.right - r.left, height = r.bottom - r.top;
    r.left = over.left + (over.right - over.left - width) / 2;
    r.top = over.top + (over.bottom - over.top - height) / 2;
    r.right = r.left + width;
    r.bottom = r.top + height;
    window->SetPlacement(placement);
    window->ShowWindow(true);
    window->EnableWindow(true);
    window->BringToTop();
}

void LoaderWindow::ShowStatus(const std::string& text) {
    statusText = text;
    ShowStoredValues();
}

void LoaderWindow::SetProgressRange(int32_t maximum) {
    window->SetProgressRange(kProgressBar, maximum);
}

void LoaderWindow::SetProgressPosition(int32_t position) {
    window->SetProgressPosition(kProgressBar, position);
}

void LoaderWindow::SetLoadCaption(const std::string& caption) {
    window->SetText(kLoadButton, caption);
}

// The window's event loop watches the server's sockets beside its controls and timers, so a
// datagram is answered as soon as it arrives, on the window thread like everything else of
// the server: no thread of its own, and no lock. A socket's handle is its descriptor.
void LoaderWindow::Watch(int socket) {
    window->WatchReadable(socket, [this, socket] { OnReadable(socket); });
}

void LoaderWindow::OnReadable(int socket) {
    server.OnReadable(socket, Clock::now());
    // Only a bridge chosen in the main window can be followed back: by its MAC.
    if (server.state() == Done && !following && bridgeMac) {
        core->FollowUpgradedBridge(*bridgeMac, Clock::now() + kComeBackTime);
        following = true;
    }
}

void LoaderWindow::StopFollowingUpgradedBridge() {
    if (following) core->StopFollowingUpgradedBridge();
    following = false;
}

void LoaderWindow::Unwatch(int socket) {
    window->StopWatching(socket);
}

void LoaderWindow::OnBrowse() {
    if (const auto chosen = window->ChooseFileToOpen(kImageFileFilter)) fileName = *chosen;
    window->Enable(kLoadButton, true);
    ShowStoredValues();
}

// Load, or Abort while the server runs. A temporary address outside the PC's subnets is asked
// about first: the bridge given it could not reach the server. In automatic mode the restart
// command goes out only once the server's sockets are open, so the bridge's first request
// finds them waiting.
void LoaderWindow::OnLoad() {
    StopFollowingUpgradedBridge();
    if (server.state() != Idle && server.state() != Done) {
        server.StopServer();
        server.SetState(Idle);
        return;
    }
    fileName = window->Text(kFileNameEdit);
    statusText = window->Text(kStatusText);
    std::array<uint32_t, kMaxInterfaces> addresses{};
    const size_t count = core->InterfaceAddresses(addresses);
    const uint32_t temporaryAddress = window->Address(kTemporaryAddressIp).value_or(0);
    if (!core->IsOnLocalSubnet(temporaryAddress) &&
        window->ShowMessage("Chosen static IP address will not be reachable on this PC.\r\n"
                            "Do you wish to proceed?",
                            kLoaderTitle, MessageIcon::Warning,
                            MessageButtons::YesNo) != MessageResult::Yes)
        return;
    if (server.StartServer(fileName, temporaryAddress, std::span(addresses.data(), count)) != 0)
        return;
    if (resetMode == ResetMode::Automatic && bridgeMac) core->SendRestartIntoBootLoader(*bridgeMac);
}

void LoaderWindow::Close() {
    StopFollowingUpgradedBridge();
    server.StopServer();
    server.SetState(Idle);
    window->StopTimer(kServerTimer);
    window->ShowWindow(false);
}

void LoaderWindow::ShowStoredValues() {
    window->SetText(kFileNameEdit, fileName);
    window->SetText(kStatusText, statusText);
}

}  // namespace orvanel
