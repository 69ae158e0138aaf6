#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "LoaderState.h"
#include "LoaderView.h"

namespace orvanel {

class ServerSockets;

// The PC side of a bridge's Ethernet boot: a BOOTP responder that answers the boot loader's
// request with a fixed reply, and a read-only TFTP server for "firmware.bin". Driven by a
// 20 ms tick on the loader window's thread; its sockets never block.
class BootLoaderServer {
public:
    BootLoaderServer(ServerSockets& sockets, LoaderView& view);
    ~BootLoaderServer();
    BootLoaderServer(const BootLoaderServer&) = delete;
    BootLoaderServer& operator=(const BootLoaderServer&) = delete;

    // Reads the image and opens a BOOTP socket per interface address; 0 when the server
    // runs (WaitingForBridge), -1 when no image could be read. temporaryAddress is the boot
    // loader's address, network byte order.
    int StartServer(const std::string& fileName, uint32_t temporaryAddress,
                    std::span<const uint32_t> interfaceAddresses);
    // Closes every socket and releases the image; the caller sets the next state.
    void StopServer();
    void SetState(LoaderState state);
    // One tick of the loader window's timer 3.
    void OnTick();
    // The window was shown or hidden: no boot loader socket from now on.
    void ForgetBootLoaderSocket();
    LoaderState state() const;

    // (private members: filled in with the implementation)
};

}  // namespace orvanel
