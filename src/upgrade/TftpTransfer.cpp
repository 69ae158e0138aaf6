#include "upgrade/TftpTransfer.h"

#include "upgrade/ServerSockets.h"

namespace orvanel {

TftpTransfer::TftpTransfer(ServerSockets& sockets, int socket, uint32_t peer,
                           const FirmwareImage& image, std::chrono::milliseconds interval)
    : sockets_(sockets), socket_(socket), peer_(peer), image_(image), interval_(interval) {}

void TftpTransfer::Start(Clock::time_point now) {
    phase_ = Phase::Data;
    block_ = 1;
    sends_ = 0;
    SendWhenPaced(now);
}

// The ACK of the last block that holds data ends the image: a block of 512 bytes is followed
// by an empty one, which holds no data and so goes at once, whatever the pace.
TftpTransfer::Step TftpTransfer::Take(std::span<const uint8_t> datagram, Clock::time_point now) {
    switch (phase_) {
        case Phase::Data:
            if (IsFirmwareReadRequest(datagram)) {
                Start(now);
                return Step::StartedOver;
            }
            if (sends_ == 0 || !IsAckOf(datagram, block_)) return Step::None;
            if (block_ < image_.BlockCount()) {
                ++block_;
                sends_ = 0;
                SendWhenPaced(now);
                return Step::Acknowledged;
            }
            if (image_.length() % FirmwareImage::kBlockSize != 0) {
                phase_ = Phase::Over;
                return Step::ImageSent;
            }
            phase_ = Phase::FinalBlock;
            ++block_;
            sends_ = 0;
            SendNow(now);
            return Step::ImageSent;
        case Phase::FinalBlock:
            if (!IsAckOf(datagram, block_)) return Step::None;
            phase_ = Phase::Over;
            return Step::Ended;
        case Phase::Over:
            break;
    }
    return Step::None;
}

// Waiting for the read request has no end; from block 1 on every wait is bounded. The final
// empty block is given up quietly: the image is all there.
TftpTransfer::Step TftpTransfer::OnTick(Clock::time_point now) {
    if (phase_ == Phase::Over) return Step::None;
    if (sends_ == 0) {
        SendWhenPaced(now);
        return Step::None;
    }
    if (now < lastSend_ + kAckWaits[sends_ - 1]) return Step::None;
    if (sends_ < kAckWaits.size()) {
        SendNow(now);
        return Step::None;
    }
    const bool imageSent = phase_ == Phase::FinalBlock;
    phase_ = Phase::Over;
    return imageSent ? Step::Ended : Step::NoAnswer;
}

void TftpTransfer::SendWhenPaced(Clock::time_point now) {
    if (now + kEarlyTick < lastSend_ + interval_) return;
    SendNow(now);
}

void TftpTransfer::SendNow(Clock::time_point now) {
    const int32_t offset = (block_ - 1) * FirmwareImage::kBlockSize;
    const auto packet = BuildDataPacket(packet_, block_, image_.BlockFrom(offset));
    if (socket_ != kNoSocket) sockets_.SendTo(socket_, packet, peer_, kBootLoaderDataPort);
    lastSend_ = now;
    ++sends_;
}

}  // namespace orvanel
