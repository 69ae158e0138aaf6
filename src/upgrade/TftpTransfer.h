#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

#include "upgrade/FirmwareImage.h"
#include "upgrade/TftpPacket.h"

namespace orvanel {

class ServerSockets;

// How long a transfer waits for the ACK of a DATA block after each time it sends it: the
// block goes again after each wait but the last, and when the last passes without the ACK
// the transfer gives up. So a block goes out at most kAckWaits.size() times.
constexpr std::array<std::chrono::milliseconds, 5> kAckWaits = {
    std::chrono::milliseconds(500), std::chrono::milliseconds(1000),
    std::chrono::milliseconds(2000), std::chrono::milliseconds(4000),
    std::chrono::milliseconds(4000)};

// One boot loader's read of the image, from its read request on. The DATA blocks go from the
// server's TFTP socket that the read request came to, to the boot loader's temporary address,
// port 13633: each as soon as the block before is acknowledged (or at the pace), and again
// after each wait of kAckWaits until its ACK. An image whose length is a multiple of the block
// size ends with an empty block, sent the same way until its ACK or the bound. The transfer is
// handed only datagrams from the boot loader's own address, so each boot loader served at
// once moves only its own transfer.
class TftpTransfer {
public:
    using Clock = std::chrono::steady_clock;

    // The tick that calls OnTick is coarse: it may come a little before its period is up. A
    // paced block due within this much counts as due, or an interval equal to the tick's
    // period would send a block on every second tick only.
    static constexpr std::chrono::milliseconds kEarlyTick{2};

    // What a datagram or a tick came to.
    enum class Step {
        None,
        StartedOver,   // a read request again: block 1 goes anew
        Acknowledged,  // the next block is awaited
        ImageSent,     // the last block that holds data was acknowledged
        Ended,         // the final empty block was acknowledged, or went unanswered to the bound
        NoAnswer,      // a block that holds data went unanswered to the bound: the transfer failed
    };

    // interval: the least time between two blocks that hold data; 0 sends each at once.
    TftpTransfer(ServerSockets& sockets, int socket, uint32_t peer, const FirmwareImage& image,
                 std::chrono::milliseconds interval);

    void SetInterval(std::chrono::milliseconds interval) { interval_ = interval; }
    // The read request: block 1, at once unless the pace holds it back.
    void Start(Clock::time_point now);
    // A datagram from the boot loader: the ACK of the block awaited moves the transfer on, and a
    // read request starts it over while it sends data. Anything else, a repeated ACK of an
    // earlier block too, is passed over: answering it would send each later block twice.
    Step Take(std::span<const uint8_t> datagram, Clock::time_point now);
    // Sends a block that the pace held back once it is due, an unacknowledged block again after
    // its wait, or gives up after the last wait.
    Step OnTick(Clock::time_point now);
    // The socket is gone: from now on the blocks go nowhere, and the transfer ends as one whose
    // boot loader no longer answers.
    void LoseSocket() { socket_ = kNoSocket; }

    int socket() const { return socket_; }
    uint32_t peer() const { return peer_; }
    // The block awaiting its ACK, counted from 1.
    int32_t block() const { return block_; }
    // The block awaited is the last that holds data.
    bool SendingLastBlock() const { return phase_ == Phase::Data && block_ == image_.BlockCount(); }
    // The image is all there, and the final empty block waits for its ACK.
    bool AwaitsFinalAck() const { return phase_ == Phase::FinalBlock; }

    static constexpr int kNoSocket = -1;

private:
    enum class Phase { Data, FinalBlock, Over };

    // Sends the awaited block now, or leaves it to the tick when the pace holds it back.
    void SendWhenPaced(Clock::time_point now);
    // Sends the awaited block and counts the send; a block that did not go out is sent again
    // like a lost one.
    void SendNow(Clock::time_point now);

    ServerSockets& sockets_;
    int socket_;
    uint32_t peer_;
    const FirmwareImage& image_;
    std::chrono::milliseconds interval_;
    Phase phase_ = Phase::Data;
    int32_t block_ = 1;
    size_t sends_ = 0;
    // Block 1 goes at once, whatever the pace.
    Clock::time_point lastSend_ = Clock::time_point::min();
    std::array<uint8_t, kMaxDataPacketSize> packet_{};
};

}  // namespace orvanel
