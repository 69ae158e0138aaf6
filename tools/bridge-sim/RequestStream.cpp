/*
 * Splits a TCP byte stream, which may arrive in pieces of any size, into a leading tag and the
 * frames behind the header that follows it. The reassembler yields the packets, while the flag
 * bytes are picked out here by position and queued beside them. The two stay in step only if both
 * see the same bytes and drop the same frames.
 */
#include "RequestStream.h"

#include <algorithm>

#include "transport/codec/DatagramCodec.h"
#include "FlagByte.h"

namespace orvanel::bridgesim {

namespace {

uint32_t BigEndian32(const uint8_t* bytes) {
    return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
           bytes[3];
}

}  // namespace

std::vector<RequestStream::Received> RequestStream::Feed(const uint8_t* bytes, size_t count) {
    // Fills the tag first, across several calls if need be; once it is complete this is 0 and all
    // bytes go on to the frames.
    const size_t tagPart = std::min(count, kTagSize - tagCount_);
    std::copy_n(bytes, tagPart, tagBytes_.begin() + static_cast<std::ptrdiff_t>(tagCount_));
    tagCount_ += tagPart;
    bytes += tagPart;
    count -= tagPart;

    // position_ counts the bytes after the tag over all calls, so a frame split between two calls
    // still has its flag byte found.
    for (size_t i = 0; i < count; ++i, ++position_)
        if (position_ >= kHeaderSize && (position_ - kHeaderSize) % kFrameSize == kFlagOffset)
            flags_.push_back(bytes[i]);
    reassembler_.Append(bytes, count);

    const size_t pendingBefore = reassembler_.pending();
    const std::vector<CanPacket> packets = reassembler_.TakeFrames(!headerTaken_, 0, 0);
    // The drop in pending bytes shows how much was taken, packets or not. The header counts only
    // the first time and is subtracted, which leaves whole frames: 28 bytes are two frames of 14.
    size_t consumed = pendingBefore - reassembler_.pending();
    if (consumed > 0 && !headerTaken_) {
        consumed -= kHeaderSize;
        headerTaken_ = true;
    }

    std::vector<Received> received;
    // The front of flags_ belongs to the oldest frame not yet consumed, so packet i goes with flag
    // i.
    for (size_t i = 0; i < packets.size(); ++i) received.push_back({packets[i], flags_[i]});
    // Frames after one that fails the frame check are consumed without packets.
    flags_.erase(flags_.begin(),
                 flags_.begin() + static_cast<std::ptrdiff_t>(consumed / kFrameSize));
    return received;
}

std::optional<RequestStream::Tag> RequestStream::tag() const {
    if (tagCount_ < kTagSize) return std::nullopt;
    return Tag{BigEndian32(tagBytes_.data()), BigEndian32(tagBytes_.data() + 4)};
}

}  // namespace orvanel::bridgesim
