#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "loader/FirmwareImage.h"
#include "loader/LoaderState.h"
#include "loader/LoaderView.h"
#include "loader/TftpPacket.h"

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
    // The window was shown or hidden: no TFTP socket from now on.
    void ForgetBootLoaderSocket();
    LoaderState state() const;

private:
    static constexpr int kNoSocket = -1;
    static constexpr size_t kReceiveBufferSize = 2048;

    void OpenBootpSockets(std::span<const uint32_t> interfaceAddresses);
    void OpenTftpSocket(uint32_t interfaceAddress);
    void CloseSockets();
    // The state's status text, or why its wait may never end.
    std::string StatusOf(LoaderState state) const;
    // The datagram taken from the socket when it came from the expected sender, else nothing.
    std::span<uint8_t> ReceiveDatagram(int socket, uint32_t expectedSender);
    void AnswerBootRequests();
    void AnswerReadRequest();
    void AnswerAck();
    // Sends the block at bytesSent_ and shows it waiting for its ACK.
    void SendNextBlock();

    ServerSockets& sockets_;
    LoaderView& view_;
    LoaderState state_ = Idle;
    // Parallel lists: socket i hears the device that holds address i, the first of that
    // device's addresses; each device is answered once, with that address.
    std::vector<int> interfaceSockets_;
    std::vector<uint32_t> interfaceAddresses_;
    // Why no BOOTP socket could be opened; empty when one was.
    std::string bootpProblem_;
    // Until the RRQ: a TFTP socket on each address that a BOOTP reply named as the server's.
    // The boot loader sends its RRQ to the one of the reply it took, and the socket it
    // arrives at serves the whole transfer as the boot loader socket.
    std::vector<int> offeredSockets_;
    // Why a TFTP socket could not be opened on an offered address; empty when none failed.
    std::string tftpProblem_;
    int bootLoaderSocket_ = kNoSocket;
    uint32_t temporaryAddress_ = 0;
    std::optional<FirmwareImage> image_;
    int32_t blockNumber_ = 1;
    int32_t bytesSent_ = 0;
    // Zero-filled at the start of every tick and whenever a poll takes nothing from the
    // expected sender; the BOOTP reply is built in it.
    std::array<uint8_t, kReceiveBufferSize> receiveBuffer_{};
    std::array<uint8_t, kMaxDataPacketSize> dataPacket_{};
};

}  // namespace orvanel
