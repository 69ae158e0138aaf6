#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "upgrade/LoaderState.h"
#include "upgrade/LoaderView.h"
#include "upgrade/TftpTransfer.h"
#include "upgrade/UpgradeServer.h"

namespace orvanel {

class ServerSockets;
class SocketWatch;

// The loader window's server: one boot loader at a time, shown on the window's view, with the
// window's Load, Abort and Close. Runs on the loader window's thread, its sockets watched by
// the window's event loop and its tick the window's 20 ms timer 3.
class BootLoaderServer {
public:
    using Clock = UpgradeServer::Clock;
    static constexpr std::chrono::milliseconds kEarlyTick = TftpTransfer::kEarlyTick;

    BootLoaderServer(ServerSockets& sockets, LoaderView& view, SocketWatch& watch)
        : server_(sockets, watch), view_(view) {}

    // Reads the image and opens, on each interface address, a BOOTP socket (port 67) and a
    // TFTP socket (port 69); 0 when the server runs (WaitingForBridge), -1 when no image could
    // be read. temporaryAddress is the boot loader's address, network byte order. With a
    // bridge chosen, only the boot loader with that bridge's MAC as its hardware address is
    // answered; without, the first boot loader that asks.
    int StartServer(const std::string& fileName, uint32_t temporaryAddress,
                    std::span<const uint32_t> interfaceAddresses,
                    std::optional<uint64_t> bridgeMac = std::nullopt);
    // Closes every socket and releases the image; the caller sets the next state.
    void StopServer();
    // After StopServer, or before the first Load: the state shown.
    void SetState(LoaderState state);
    void SetBlockInterval(std::chrono::milliseconds interval) {
        server_.SetBlockInterval(interval);
    }
    void OnReadable(int socket, Clock::time_point now) { server_.OnReadable(socket, now); }
    void OnTick(Clock::time_point now) { server_.OnTick(now); }
    // The window was shown or hidden: no TFTP socket from now on. A transfer under way then
    // ends like one whose bridge no longer answers.
    void ForgetBootLoaderSocket() { server_.CloseTftpSockets(); }
    LoaderState state() const { return bootLoader_ ? server_.StateOf(*bootLoader_) : state_; }
    // Some interface can serve a boot loader: both its ports are open.
    bool CanServe() const { return server_.CanServe(); }
    // A transfer is under way, or its final empty block still waits for its ACK after "Done".
    bool Busy() const { return bootLoader_ && server_.Busy(*bootLoader_); }

private:
    UpgradeServer server_;
    LoaderView& view_;
    // The boot loader of the last Load, until Abort or Close.
    std::optional<int> bootLoader_;
    LoaderState state_ = Idle;
};

}  // namespace orvanel
