#include "loader/LoaderWindow.h"

#include <array>

#include "loader/LoaderControls.h"
#include "platform/Ipv4.h"
#include "upgrade/LoaderStatus.h"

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
    fileName_ = name;
    fileGiven_ = true;
}

void LoaderWindow::SetBlockInterval(std::chrono::milliseconds interval) {
    server_.SetBlockInterval(interval);
}

void LoaderWindow::OnInitDialog(Window& created) {
    window_ = &created;
    server_.SetState(Idle);
    window_->SetAddress(kTemporaryAddressIp, kDefaultTemporaryAddress);
    resetMode_ = ResetMode::Automatic;
    if (fileGiven_) window_->Enable(kLoadButton, true);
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
    server_.OnTick(now);
    if (!following_) return;
    if (const auto outcome = core_->CheckUpgradedBridge(now)) {
        following_ = false;
        ShowStatus(outcome->back
                       ? UpgradedText(FirmwareVersionText(outcome->version), outcome->unchanged)
                       : kNotBackText);
    }
}

void LoaderWindow::OnCancel() {
    Close();
}

// The server ticks only while the window is shown: hidden, it has nothing to do.
void LoaderWindow::OnShowWindow(bool shown) {
    if (shown)
        window_->StartTimer(kServerTimer, kServerTickMs);
    else
        window_->StopTimer(kServerTimer);
    server_.ForgetBootLoaderSocket();
}

void LoaderWindow::SetTargetBridge(uint32_t address, uint64_t mac) {
    if (Upgrading()) return;
    window_->SetAddress(kTemporaryAddressIp, address);
    bridgeMac_ = mac;
    firmwareBefore_.reset();
}

void LoaderWindow::ClearTargetBridge() {
    if (Upgrading()) return;
    bridgeMac_.reset();
    firmwareBefore_.reset();
}

void LoaderWindow::SetPresentFirmware(const FirmwareVersionReply& firmware) {
    if (!Upgrading()) firmwareBefore_ = firmware;
}

void LoaderWindow::SetResetMode(ResetMode mode) {
    if (Upgrading()) return;
    resetMode_ = mode;
    window_->SetText(kResetInstruction, ResetInstruction(mode));
}

void LoaderWindow::ShowOver(const Window& owner) {
    const WindowRect over = owner.Placement().restored;
    WindowPlacement placement = window_->Placement();
    WindowRect& r = placement.restored;
    const int32_t width = r.right - r.left, height = r.bottom - r.top;
    r.left = over.left + (over.right - over.left - width) / 2;
    r.top = over.top + (over.bottom - over.top - height) / 2;
    r.right = r.left + width;
    r.bottom = r.top + height;
    window_->SetPlacement(placement);
    window_->ShowWindow(true);
    window_->EnableWindow(true);
    window_->BringToTop();
}

void LoaderWindow::ShowStatus(const std::string& text) {
    statusText_ = text;
    ShowStoredValues();
}

void LoaderWindow::SetProgressRange(int32_t maximum) {
    window_->SetProgressRange(kProgressBar, maximum);
}

void LoaderWindow::SetProgressPosition(int32_t position) {
    window_->SetProgressPosition(kProgressBar, position);
}

void LoaderWindow::SetLoadCaption(const std::string& caption) {
    window_->SetText(kLoadButton, caption);
}

// The window's event loop watches the server's sockets beside its controls and timers, so a
// datagram is answered as soon as it arrives, on the window thread like everything else of
// the server: no thread of its own, and no lock. A socket's handle is its descriptor.
void LoaderWindow::Watch(int socket) {
    window_->WatchReadable(socket, [this, socket] { OnReadable(socket); });
}

void LoaderWindow::OnReadable(int socket) {
    server_.OnReadable(socket, Clock::now());
    // Only a bridge chosen in the main window can be followed back: by its MAC.
    if (server_.state() == Done && !following_ && bridgeMac_) {
        core_->FollowUpgradedBridge(*bridgeMac_, Clock::now() + kComeBackTime, firmwareBefore_);
        following_ = true;
    }
}

void LoaderWindow::StopFollowingUpgradedBridge() {
    if (following_) core_->StopFollowingUpgradedBridge();
    following_ = false;
}

void LoaderWindow::Unwatch(int socket) {
    window_->StopWatching(socket);
}

void LoaderWindow::OnBrowse() {
    if (const auto chosen = window_->ChooseFileToOpen(kImageFileFilter)) fileName_ = *chosen;
    window_->Enable(kLoadButton, true);
    ShowStoredValues();
}

// Load, or Abort while the server runs. A temporary address outside the PC's subnets is asked
// about first: the bridge given it could not reach the server. In automatic mode the restart
// command goes out only once the server's sockets are open, so the bridge's first request
// finds them waiting; when none could be opened, the status says why and no bridge is sent
// into a boot loader that nothing would serve.
void LoaderWindow::OnLoad() {
    StopFollowingUpgradedBridge();
    if (server_.state() != Idle && server_.state() != Done) {
        server_.StopServer();
        server_.SetState(Idle);
        return;
    }
    fileName_ = window_->Text(kFileNameEdit);
    statusText_ = window_->Text(kStatusText);
    std::array<uint32_t, kMaxInterfaces> addresses{};
    const size_t count = core_->InterfaceAddresses(addresses);
    const uint32_t temporaryAddress = window_->Address(kTemporaryAddressIp).value_or(0);
    if (!core_->IsOnLocalSubnet(temporaryAddress) &&
        window_->ShowMessage(std::string(kUnreachableAddressText) + "\r\nDo you wish to proceed?",
                             kLoaderTitle, MessageIcon::Warning,
                             MessageButtons::YesNo) != MessageResult::Yes)
        return;
    if (server_.StartServer(fileName_, temporaryAddress, std::span(addresses.data(), count),
                            bridgeMac_) != 0)
        return;
    if (resetMode_ == ResetMode::Automatic && bridgeMac_ && server_.CanServe())
        core_->SendRestartIntoBootLoader(*bridgeMac_);
}

void LoaderWindow::Close() {
    StopFollowingUpgradedBridge();
    server_.StopServer();
    server_.SetState(Idle);
    window_->StopTimer(kServerTimer);
    window_->ShowWindow(false);
}

void LoaderWindow::ShowStoredValues() {
    window_->SetText(kFileNameEdit, fileName_);
    window_->SetText(kStatusText, statusText_);
}

}  // namespace orvanel
