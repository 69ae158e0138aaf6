/*
 * Checks the byte layout of datagrams that carry CAN frames, in both directions. EncodeFrames
 * writes an optional 16-byte header with the bus and client identifiers, then 14 bytes per frame;
 * DecodeDatagram turns such bytes back into packets. Without a header the identifiers come from
 * the caller's defaults. The hand-written byte constants fix the layout itself, which the final
 * round trip alone could not do, since an error made alike in both directions would cancel out
 * there.
 */
#include <gtest/gtest.h>

#include <vector>

#include "transport/codec/DatagramCodec.h"

namespace orvanel {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Bus identifier 1 and client identifier 2, each as eight bytes with the most significant first.
const Bytes kHeader12 = {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2};
// Four bytes of identifier, most significant first, then the flags, the length and eight data
// bytes. The data bytes are present even when the length is smaller.
const Bytes kFrame123 = {0x00, 0x00, 0x01, 0x23, 0x00, 0x02, 0xAA, 0xBB, 0, 0, 0, 0, 0, 0};

TEST(DatagramCodec, EncodesTheWorkedSingleFrameExample) {
    // The data word runs the other way from the identifiers: its lowest byte is data byte 0, so
    // 0xBBAA goes out as AA BB.
    const CanFrame frame(0x123, false, false, 2, 0xBBAA);
    EXPECT_EQ(EncodeFrames(std::vector{frame}, 1, 2, true, FrameKind::Bus),
              Concat({kHeader12, kFrame123}));
}

struct FlagCase {
    const char* name;
    bool extended, remote;
    FrameKind kind;
    uint8_t flags;
};

// Test lists show a case by its name.
void PrintTo(const FlagCase& c, std::ostream* out) { *out << c.name; }

class EncodeFlags : public testing::TestWithParam<FlagCase> {};

TEST_P(EncodeFlags, SetsTheFlagByte) {
    const auto& c = GetParam();
    const CanFrame frame(0x123, c.extended, c.remote, 2, 0xBBAA);
    const Bytes bytes = EncodeFrames(std::vector{frame}, 1, 2, true, c.kind);
    // 16 header bytes and one frame of 14. Fatal, because the next check indexes into the result.
    ASSERT_EQ(bytes.size(), 30u);
    // The flag byte is the fifth of the frame: 16 + 4 = 20.
    EXPECT_EQ(bytes[20], c.flags);
    // A bus frame never carries the bridge-command flag.
    EXPECT_EQ(EncodeFrames(std::vector{frame}, 1, 2, true, FrameKind::Bus)[20],
              c.flags & ~kFlagBridgeCommand);
}

INSTANTIATE_TEST_SUITE_P(
    Flags, EncodeFlags,
    testing::Values(FlagCase{"Plain", false, false, FrameKind::Bus, 0x00},
                    FlagCase{"Extended", true, false, FrameKind::Bus, 0x01},
                    FlagCase{"Remote", false, true, FrameKind::Bus, 0x02},
                    FlagCase{"BridgeCommand", false, false, FrameKind::BridgeCommand, 0x40},
                    FlagCase{"All", true, true, FrameKind::BridgeCommand, 0x43}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DatagramCodec, EncodesFrameRunsWithAndWithoutHeader) {
    const std::vector<CanFrame> frames = {CanFrame(0x123, false, false, 2, 0xBBAA),
                                          CanFrame(0x1ABCDEF0, true, true, 0, 0)};
    const Bytes second = {0x1A, 0xBC, 0xDE, 0xF0, 0x03, 0x00, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(EncodeFrames(frames, 1, 2, true, FrameKind::Bus),
              Concat({kHeader12, kFrame123, second}));
    EXPECT_EQ(EncodeFrames(frames, 1, 2, false, FrameKind::Bus), Concat({kFrame123, second}));
    // No frames still give a header when one is asked for, and otherwise nothing at all.
    EXPECT_EQ(EncodeFrames({}, 1, 2, true, FrameKind::Bus), kHeader12);
    EXPECT_TRUE(EncodeFrames({}, 1, 2, false, FrameKind::Bus).empty());
}

struct DecodeCase {
    const char* name;
    Bytes bytes;
    bool hasHeader;
    size_t packets;
};

// Test lists show a case by its name.
void PrintTo(const DecodeCase& c, std::ostream* out) { *out << c.name; }

class DecodeCount : public testing::TestWithParam<DecodeCase> {};

// The number of packets is the only sign of bad input here: DecodeDatagram returns what it read up
// to that point.
TEST_P(DecodeCount, DecodesOnlyWholeGoodFrames) {
    const auto& c = GetParam();
    const auto packets = DecodeDatagram(c.bytes.data(), c.bytes.size(), c.hasHeader, 0, 0);
    EXPECT_EQ(packets.size(), c.packets);
}

// The extended flag is clear, and 0x800 is one more than 0x7FF, the highest 11-bit identifier.
const Bytes kBadFrame800 = {0x00, 0x00, 0x08, 0x00, 0x00, 0x01, 1, 2, 3, 4, 5, 6, 7, 8};
// Length 16 is one above the highest accepted; the round trip below shows that 0 to 15 are kept.
const Bytes kBadLength = {0x00, 0x00, 0x01, 0x00, 0x00, 0x10, 0, 0, 0, 0, 0, 0, 0, 0};

// A bad frame ends the decoding instead of being skipped: in BadThirdFrame the good fourth frame
// is lost and 2 remain, and in BadFirstLength nothing is left. Spare bytes at the end do no harm
// to the frames before them. 13 bytes are one short of a frame and give none.
INSTANTIATE_TEST_SUITE_P(
    Sizes, DecodeCount,
    testing::Values(
        DecodeCase{"Empty", {}, true, 0},
        DecodeCase{"ShortHeader", Bytes(15, 0), true, 0},
        DecodeCase{"HeaderOnly", kHeader12, true, 0},
        DecodeCase{"HeaderAndPartialFrame", Concat({kHeader12, Bytes(13, 0)}), true, 0},
        DecodeCase{"FrameAndFiveSpareBytes", Concat({kHeader12, kFrame123, Bytes(5, 0xEE)}), true,
                   1},
        DecodeCase{"BadThirdFrame", Concat({kHeader12, kFrame123, kFrame123, kBadFrame800, kFrame123}),
                   true, 2},
        DecodeCase{"BadFirstLength", Concat({kHeader12, kBadLength, kFrame123}), true, 0},
        DecodeCase{"HeaderlessFrames", Concat({kFrame123, kFrame123, Bytes(3, 0)}), false, 2},
        DecodeCase{"HeaderlessPartialFrame", Bytes(13, 0), false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DatagramCodec, DecodesEveryFieldOfTheWorkedExample) {
    const Bytes bytes = Concat({kHeader12, kFrame123});
    // The defaults 7 and 8 differ from the header's 1 and 2, so the checks below show that the
    // header wins.
    const auto packets = DecodeDatagram(bytes.data(), bytes.size(), true, 7, 8);
    ASSERT_EQ(packets.size(), 1u);
    const CanPacket& p = packets[0];
    EXPECT_EQ(p.identifier(), 0x123u);
    EXPECT_FALSE(p.extended());
    EXPECT_FALSE(p.remote());
    EXPECT_FALSE(p.bridgeMessage());
    EXPECT_EQ(p.length(), 2);
    EXPECT_EQ(p.dataWord(), 0xBBAAu);
    EXPECT_EQ(p.busId(), 1u);
    EXPECT_EQ(p.clientId(), 2u);
    // Addresses and port are not part of the bytes, so decoding leaves them at 0.
    EXPECT_EQ(p.senderAddress(), 0u);
    EXPECT_EQ(p.port(), 0);
    EXPECT_EQ(p.interfaceAddress(), 0u);
}

TEST(DatagramCodec, FlagByteFFSetsExtendedRemoteAndBridgeMessage) {
    Bytes bytes = Concat({kHeader12, kFrame123});
    bytes[20] = 0xFF;
    const auto packets = DecodeDatagram(bytes.data(), bytes.size(), true, 0, 0);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_TRUE(packets[0].extended());
    EXPECT_TRUE(packets[0].remote());
    EXPECT_TRUE(packets[0].bridgeMessage());
    // Bits 2 to 6 carry nothing: 0x83 decodes the same.
    bytes[20] = 0x83;
    const auto same = DecodeDatagram(bytes.data(), bytes.size(), true, 0, 0);
    EXPECT_TRUE(same[0].extended() && same[0].remote() && same[0].bridgeMessage());
}

TEST(DatagramCodec, HeaderlessRunsTakeTheDefaults) {
    const auto packets = DecodeDatagram(kFrame123.data(), kFrame123.size(), false,
                                        0x0056656C6D6F7260, 0xC0FFEE);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].busId(), 0x0056656C6D6F7260u);
    EXPECT_EQ(packets[0].clientId(), 0xC0FFEEu);
}

TEST(DatagramCodec, RoundTripKeepsEveryField) {
    std::vector<CanFrame> frames;
    // Odd i gives extended identifiers counting down from 0x1FFFFFFF, even i small standard ones.
    // Remote flag and length change with other periods, so the fields vary in different
    // combinations: i = 5 gives 0x1FFFFFFA, extended, not remote, length 5.
    for (uint32_t i = 0; i < kMaxFramesPerDatagram; ++i)
        frames.emplace_back(i % 2 ? 0x1FFFFFFF - i : i, i % 2 == 1, i % 3 == 0, i % 16,
                            0x0102030405060708ull * (i + 1));
    const uint64_t busId = 0x0056656CFDD6003F, clientId = 0x0014'01A8'C0AB'CDEF;
    const Bytes bytes = EncodeFrames(frames, busId, clientId, true, FrameKind::BridgeCommand);
    // Ties the two limits together: a datagram with the most frames and a header must fill the
    // size limit exactly. Changing one constant means changing the other.
    ASSERT_EQ(bytes.size(), kMaxDatagramSize);
    const auto packets = DecodeDatagram(bytes.data(), bytes.size(), true, 0, 0);
    ASSERT_EQ(packets.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(packets[i].identifier(), frames[i].identifier());
        EXPECT_EQ(packets[i].extended(), frames[i].extended());
        EXPECT_EQ(packets[i].remote(), frames[i].remote());
        EXPECT_EQ(packets[i].length(), frames[i].length());
        EXPECT_EQ(packets[i].dataWord(), frames[i].dataWord());
        // Sent commands are marked with 0x40, but bridgeMessage is read from bit 7, so a command
        // read back is not taken for a message from a bridge.
        EXPECT_FALSE(packets[i].bridgeMessage());
        EXPECT_EQ(packets[i].busId(), busId);
        EXPECT_EQ(packets[i].clientId(), clientId);
    }
}

}  // namespace
}  // namespace orvanel
