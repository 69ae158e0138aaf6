/*
 * Feeds encoded byte streams to a TcpStreamDecoder and checks the packets that come back from each
 * Read. A stream opens with a message whose header names bus and client, and frames without a
 * header follow it. The decoder carries state from one Read to the next, both the sender's
 * identity and the bytes of an unfinished frame, so the order of the reads within a test is part
 * of what it checks.
 */
#include <gtest/gtest.h>

#include "transport/codec/DatagramCodec.h"
#include "transport/TcpStreamDecoder.h"

namespace orvanel {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint64_t kOwnBus = 0x0056656C6D6F7260;
constexpr uint64_t kOwnClient = 0x0000000501A8C0AA;
constexpr uint64_t kBridgeClient = 0x00000000C0FFEE01;
// The mask compares bits 32 to 55: 0x0056656CFDD60007 and kOwnBus both give 0x0056656C00000000 and
// pass, while 0x0012345600000000 does not. Packets that carry kOwnClient are dropped even on a
// matching bus.
const PacketFilter kFilter{kOwnBus, 0x00FFFFFF00000000, kOwnClient};

// n frames with identifiers first, first + 1, ... and data words that name them.
std::vector<CanFrame> Frames(uint32_t first, size_t n) {
    std::vector<CanFrame> frames;
    for (uint32_t i = first; i < first + n; ++i) frames.emplace_back(i, false, 8, 0xA0A0A0A000000000 | i);
    return frames;
}

Bytes Message(uint64_t busId, uint64_t clientId, uint32_t first, size_t n) {
    return EncodeFrames(Frames(first, n), busId, clientId, true, FrameKind::Bus);
}

Bytes BareFrames(uint32_t first, size_t n) {
    return EncodeFrames(Frames(first, n), 0, 0, false, FrameKind::Bus);
}

std::vector<CanPacket> Read(TcpStreamDecoder& decoder, const Bytes& bytes) {
    return decoder.Read(bytes.data(), bytes.size());
}

TEST(TcpStreamDecoder, LaterReadsTakeTheOwnBusAndTheFirstSendersIdentity) {
    TcpStreamDecoder decoder(kFilter);
    // This bus matches under the mask but is not kOwnBus, so the later frames show which of the
    // two they are given.
    const auto first = Read(decoder, Message(0x0056656CFDD60007, kBridgeClient, 1, 1));
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].busId(), 0x0056656CFDD60007u);
    const auto later = Read(decoder, BareFrames(2, 3));
    ASSERT_EQ(later.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(later[i].identifier(), 2 + i);
        EXPECT_EQ(later[i].busId(), kOwnBus);
        EXPECT_EQ(later[i].clientId(), kBridgeClient);
        EXPECT_EQ(later[i].senderAddress(), 0u);
        EXPECT_EQ(later[i].interfaceAddress(), 0u);
    }
}

TEST(TcpStreamDecoder, UntilAPacketIsKeptEachReadStartsWithAHeader) {
    TcpStreamDecoder decoder(kFilter);
    // Two reads that yield nothing, one for its foreign bus and one for the own client. Neither
    // may settle the sender, or the header of the third read would be taken for frames.
    EXPECT_TRUE(Read(decoder, Message(0x0012345600000000, kBridgeClient, 1, 2)).empty());
    EXPECT_TRUE(Read(decoder, Message(kOwnBus, kOwnClient, 1, 1)).empty());
    const auto kept = Read(decoder, Message(kOwnBus, 77, 9, 1));
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].identifier(), 9u);
    EXPECT_EQ(kept[0].clientId(), 77u);
}

class TcpStreamCuts : public testing::TestWithParam<size_t> {};

TEST_P(TcpStreamCuts, FramesSplitAcrossReadsArriveIntact) {
    TcpStreamDecoder decoder(kFilter);
    Bytes stream = Message(kOwnBus, kBridgeClient, 0, 4);
    const Bytes more = BareFrames(4, 6);
    stream.insert(stream.end(), more.begin(), more.end());
    std::vector<CanPacket> packets;
    for (size_t at = 0; at < stream.size(); at += GetParam()) {
        // The last read takes what is left, as the stream length need not be a multiple of the
        // cut.
        const size_t n = std::min(GetParam(), stream.size() - at);
        for (auto& p : decoder.Read(stream.data() + at, n)) packets.push_back(p);
    }
    ASSERT_EQ(packets.size(), 10u);
    for (uint32_t i = 0; i < 10; ++i) {
        EXPECT_EQ(packets[i].identifier(), i);
        EXPECT_EQ(packets[i].dataWord(), 0xA0A0A0A000000000 | i);
        EXPECT_EQ(packets[i].clientId(), kBridgeClient);
    }
}

INSTANTIATE_TEST_SUITE_P(BytesPerRead, TcpStreamCuts, testing::Values(1, 13, 15, 29, 1000));

TEST(TcpStreamDecoder, BadFrameCostsTheRestOfItsReadButNotTheAlignment) {
    TcpStreamDecoder decoder(kFilter);
    Bytes first = Message(kOwnBus, kBridgeClient, 0, 3);
    first[kHeaderSize + kFrameSize + 5] = 16;  // second frame: length beyond 4 bits
    const Bytes tail = BareFrames(3, 1);
    first.insert(first.end(), tail.begin(), tail.begin() + 5);  // and a partial fourth
    const auto kept = Read(decoder, first);
    // The third frame is well formed but goes with the bad second one. The five bytes of the
    // fourth are still held, so the next read completes it.
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].identifier(), 0u);
    const auto rest = Read(decoder, Bytes(tail.begin() + 5, tail.end()));
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0].identifier(), 3u);
}

}  // namespace
}  // namespace orvanel
