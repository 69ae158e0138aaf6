/*
 * Converts between CAN frames and the bytes exchanged with the bridges. EncodeFrames sizes one
 * buffer for the optional header and the frames, then writes each frame at its fixed offset.
 * DecodeDatagram walks the same layout forward in frame-sized steps until less than a frame is
 * left. Numbers go through the big-endian helpers, while data bytes are shifted the other way
 * round, lowest byte of the data word first.
 */
#include "transport/codec/DatagramCodec.h"

#include "transport/codec/OverflowException.h"

namespace orvanel {

namespace {

void PutBigEndian(uint8_t* out, uint64_t value, unsigned size) {
    // For 0x123 in 4 bytes the shifts are 24, 16, 8 and 0, giving 00 00 01 23.
    for (unsigned i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(value >> (8 * (size - 1 - i)));
}

uint64_t GetBigEndian(const uint8_t* in, unsigned size) {
    uint64_t value = 0;
    for (unsigned i = 0; i < size; ++i) value = (value << 8) | in[i];
    return value;
}

void PutHeader(uint8_t* out, uint64_t busId, uint64_t clientId) {
    PutBigEndian(out, busId, 8);
    PutBigEndian(out + 8, clientId, 8);
}

void PutFrame(uint8_t* out, const CanFrame& frame, FrameKind kind) {
    PutBigEndian(out, frame.identifier(), 4);
    out[4] = static_cast<uint8_t>((frame.extended() ? kFlagExtended : 0) |
                                  (frame.remote() ? kFlagRemote : 0) |
                                  (kind == FrameKind::BridgeCommand ? kFlagBridgeCommand : 0));
    out[5] = frame.length();
    for (unsigned i = 0; i < 8; ++i) out[6 + i] = static_cast<uint8_t>(frame.dataWord() >> (8 * i));
}

}  // namespace

std::vector<uint8_t> EncodeFrames(std::span<const CanFrame> frames, uint64_t busId,
                                  uint64_t clientId, bool withHeader, FrameKind kind) {
    const size_t start = withHeader ? kHeaderSize : 0;
    std::vector<uint8_t> bytes(start + kFrameSize * frames.size());
    if (withHeader) PutHeader(bytes.data(), busId, clientId);
    for (size_t i = 0; i < frames.size(); ++i)
        PutFrame(bytes.data() + start + kFrameSize * i, frames[i], kind);
    return bytes;
}

std::vector<CanPacket> DecodeDatagram(const uint8_t* bytes, size_t byteCount, bool hasHeader,
                                      uint64_t defaultBusId, uint64_t defaultClientId) {
    std::vector<CanPacket> packets;
    size_t offset = 0;
    uint64_t busId = defaultBusId;
    uint64_t clientId = defaultClientId;
    if (hasHeader) {
        // This test also keeps byteCount - offset below from wrapping around to a huge count.
        if (byteCount < kHeaderSize) return packets;
        busId = GetBigEndian(bytes, 8);
        clientId = GetBigEndian(bytes + 8, 8);
        offset = kHeaderSize;
    }
    // With a header, 50 bytes leave 34, which is room for two frames and 6 trailing bytes.
    packets.reserve((byteCount - offset) / kFrameSize);
    for (; byteCount - offset >= kFrameSize; offset += kFrameSize) {
        const uint8_t* frame = bytes + offset;
        const uint8_t flags = frame[4];
        uint64_t dataWord = 0;
        for (unsigned i = 0; i < 8; ++i) dataWord |= uint64_t{frame[6 + i]} << (8 * i);
        try {
            // The constructor throws on a bad identifier or length before the element is added, so
            // packets holds complete frames when the loop breaks.
            packets.emplace_back(static_cast<uint32_t>(GetBigEndian(frame, 4)),
                                 (flags & kFlagExtended) != 0, (flags & kFlagRemote) != 0,
                                 frame[5], dataWord, (flags & kFlagBridgeMessage) != 0, busId,
                                 clientId);
        } catch (const OverflowException&) {
            break;
        }
    }
    return packets;
}

}  // namespace orvanel
