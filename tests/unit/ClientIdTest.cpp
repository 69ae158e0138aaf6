/*
 * Checks that a client identifier holds the host address, or a random number in its place, above
 * 24 random bits. A second generator with the same seed foretells the draws.
 */
#include <gtest/gtest.h>

#include "transport/ClientId.h"
#include "transport/codec/DatagramCodec.h"
#include "platform/Ipv4.h"

namespace orvanel {
namespace {

TEST(ClientId, HostAddressOctetsGoAboveTwentyFourRandomBits) {
    std::mt19937 random(42);
    std::mt19937 same(42);
    const uint64_t id = MakeClientId(platform::Ipv4FromOctets(192, 168, 1, 20), random);
    EXPECT_EQ(id & 0xFFFFFF, same() & 0xFFFFFF);
    // In a header, bytes 8 to 12 read 00 14 01 A8 C0.
    const auto header = EncodeFrames({}, 0, id, true, FrameKind::Bus);
    // The last octet is the most significant: 20 is 0x14, then 1, 168 and 192.
    const std::vector<uint8_t> expected = {0x00, 0x14, 0x01, 0xA8, 0xC0};
    EXPECT_EQ(std::vector<uint8_t>(header.begin() + 8, header.begin() + 13), expected);
}

TEST(ClientId, RandomNumberStandsInForAMissingAddress) {
    std::mt19937 random(7);
    std::mt19937 same(7);
    const uint64_t stand = same();
    const uint64_t low = same() & 0xFFFFFF;
    EXPECT_EQ(MakeClientId(std::nullopt, random), (stand << 24) | low);
}

}  // namespace
}  // namespace orvanel
