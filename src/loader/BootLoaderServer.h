#pragma once

#include <array>
#include <chrono>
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
class SocketWatch;

// How long the server waits for the ACK of a DATA block after each time it sends it: the
// block goes again after each wait but the last, and when the last passes without the ACK
// the server gives up. So a block goes out at most kAckWaits.size() times.
constexpr std::array<std::chrono::milliseconds, 5> kAckWaits = {
    std::chrono::milliseconds(500), std::chrono::milliseconds(1000),
    std::chrono::milliseconds(2000), std::chrono::milliseconds(4000),
    std::chrono::milliseconds(4000)};

// The PC side of a bridge's Ethernet boot: a BOOTP responder that answers the boot loader's
// request with a fixed reply, and a read-only TFTP server for "firmware.bin". Runs on the
// loader window's thread: each datagram is answered as it arrives, and the window's 20 ms
// tick does what is timed (a block sent again, a paced block, the progress shown). Its
// sockets never block.
class BootLoaderServer {
public:
    using Clock = std::chrono::steady_clock;

    BootLoaderServer(ServerSockets& sockets, LoaderView& view, SocketWatch& watch);
    ~BootLoaderServer();
    BootLoaderServer(const BootLoaderServer&) = delete;
    BootLoaderServer& operator=(const BootLoaderServer&) = delete;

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
    void SetState(LoaderState state);
    // The pace for boot loaders that cannot take blocks as fast as they acknowledge them:
    // each block that holds data goes no earlier than this after the block before. 0 answers
    // each ACK at once.
    void SetBlockInterval(std::chrono::milliseconds interval);
    // The window's timer is coarse: a tick may come a little before its period is up. A
    // paced block due within this much counts as due, or an interval equal to the tick's
    // period would send a block on every second tick only.
    static constexpr std::chrono::milliseconds kEarlyTick{2};
    // A datagram waits on a watched socket: takes it and answers it.
    void OnReadable(int socket, Clock::time_point now);
    // One tick of the loader window's timer 3.
    void OnTick(Clock::time_point now);
    // The window was shown or hidden: no TFTP socket from now on. A transfer under way then
    // ends like one whose bridge no longer answers.
    void ForgetBootLoaderSocket();
    LoaderState state() const;
    // Some interface can serve a boot loader: both its ports are open. Until then nothing may
    // send a bridge into its boot loader; the status says why.
    bool CanServe() const { return !interfaceSockets_.empty(); }
    // A transfer is under way, or its final empty block still waits for its ACK after "Done".
    bool Busy() const;

private:
    static constexpr int kNoSocket = -1;
    static constexpr size_t kReceiveBufferSize = 2048;

    void OpenSockets(std::span<const uint32_t> interfaceAddresses);
    void Close(int socket);
    void CloseSockets();
    void CloseBootpSockets();
    // The state's status text, or why its wait may never end.
    std::string StatusOf(LoaderState state) const;
    // The datagram taken from the socket when it came from the expected sender, else nothing.
    std::span<uint8_t> ReceiveDatagram(int socket, uint32_t expectedSender);
    void AnswerBootRequests();
    // Names interface i's address in a reply: its TFTP socket awaits the RRQ.
    void Offer(size_t i);
    void AnswerReadRequest(int socket, Clock::time_point now);
    void AnswerTransferDatagram(Clock::time_point now);
    // Block 1 after a read request, shown at once.
    void StartTransfer(Clock::time_point now);
    void AnswerAck(Clock::time_point now);
    // After the ACK of the last block that holds data, when that block was full: the transfer
    // is done, but TFTP ends it with a block shorter than 512 bytes, so an empty one follows,
    // sent again like any other until its ACK or the bound.
    void SendFinalEmptyBlock(Clock::time_point now);
    // The final empty block was acknowledged, or went unanswered to the bound.
    void EndFinalEmptyBlock();
    // Sends the awaited block now, or leaves it to the tick when the pace holds it back.
    void SendBlockWhenPaced(Clock::time_point now);
    // Sends the awaited block and counts the send.
    void SendBlockNow(Clock::time_point now);
    // The awaited block again, or the end of the transfer when its ACK is overdue (quietly
    // for the final empty block).
    void ResendOrGiveUp(Clock::time_point now);
    // The transfer's block and progress, since the tick before.
    void ShowTransfer();

    ServerSockets& sockets_;
    LoaderView& view_;
    SocketWatch& watch_;
    LoaderState state_ = Idle;
    // Parallel lists: BOOTP socket i hears the device that holds address i, the first of that
    // device's addresses, and until the RRQ TFTP socket i is bound to that address (kNoSocket
    // once forgotten); each device is answered once, with that address. From the RRQ on, the
    // boot loader socket is the one TFTP socket left.
    std::vector<int> interfaceSockets_;
    std::vector<uint32_t> interfaceAddresses_;
    std::vector<int> tftpSockets_;
    // Why no interface can serve a boot loader; empty when one can.
    std::string serverProblem_;
    // Until the RRQ: the TFTP sockets whose addresses a BOOTP reply named as the server's. The
    // boot loader sends its RRQ to the one of the reply it took, and the socket it arrives at
    // serves the whole transfer as the boot loader socket.
    std::vector<int> offeredSockets_;
    int bootLoaderSocket_ = kNoSocket;
    // The hardware address of the boot loader served: the chosen bridge's MAC, else that of
    // the first boot loader answered. Requests of any other are passed over.
    std::optional<uint64_t> bootLoader_;
    // "Done" is shown, and the final empty block waits for its ACK.
    bool finalAckAwaited_ = false;
    uint32_t temporaryAddress_ = 0;
    std::optional<FirmwareImage> image_;
    std::chrono::milliseconds blockInterval_{0};
    // The block awaiting its ACK, counted from 1; with no sends yet, it waits for its pace.
    int32_t blockNumber_ = 1;
    size_t sends_ = 0;
    Clock::time_point lastSend_;
    // The block number and progress changed since they were last shown.
    bool transferShown_ = true;
    // Zero-filled before each datagram is taken; the BOOTP reply is built in it.
    std::array<uint8_t, kReceiveBufferSize> receiveBuffer_{};
    std::array<uint8_t, kMaxDataPacketSize> dataPacket_{};
};

}  // namespace orvanel
