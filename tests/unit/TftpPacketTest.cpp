/*
 * Checks the TFTP packets of the firmware upgrade at byte level, without a socket: which read
 * request is accepted, which datagram acknowledges a given block, and how a data packet is laid
 * out. Small helpers assemble the request bytes and copy out the built data packet, so that the
 * tests compare whole byte vectors.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "upgrade/TftpPacket.h"

namespace orvanel {
namespace {

using Bytes = std::vector<uint8_t>;

// The rest may hold zero bytes, so callers pass it with the s suffix; a plain literal would end at
// its first zero.
Bytes Packet(std::initializer_list<uint8_t> opcode, const std::string& rest) {
    Bytes bytes(opcode);
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    return bytes;
}

TEST(ReadRequest, IsExactlyFirmwareBinInOctetMode) {
    // Two bytes of opcode, 13 of name and 6 of mode, the closing zeros included: 21 bytes.
    const Bytes request = {0x00, 0x01, 'f', 'i',  'r', 'm', 'w', 'a', 'r', 'e', '.',
                           'b',  'i',  'n', 0x00, 'o', 'c', 't', 'e', 't', 0x00};
    EXPECT_TRUE(IsFirmwareReadRequest(request));
}

struct RefusedCase {
    const char* name;
    Bytes datagram;
};

// GoogleTest finds this overload by its argument's namespace and prints the name instead of the
// raw bytes.
void PrintTo(const RefusedCase& c, std::ostream* out) {
    *out << c.name;
}

class RefusedReadRequests : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedReadRequests, AreIgnored) {
    EXPECT_FALSE(IsFirmwareReadRequest(GetParam().datagram));
}

using namespace std::string_literals;

// Apart from the empty datagram, each case departs from the accepted request in a single respect,
// so a failure points at the check concerned.
INSTANTIATE_TEST_SUITE_P(
    Examples, RefusedReadRequests,
    testing::Values(RefusedCase{"ModeCapitalised", Packet({0, 1}, "firmware.bin\0OCTET\0"s)},
                    RefusedCase{"OptionAppended", Packet({0, 1},
                                                         "firmware.bin\0octet\0blksize\0"
                                                         "1024\0"s)},
                    RefusedCase{"ModeNetascii", Packet({0, 1}, "firmware.bin\0netascii\0"s)},
                    RefusedCase{"OtherFileOfTheSameLength",
                                Packet({0, 1}, "firmware.bim\0octet\0"s)},
                    RefusedCase{"WriteRequest", Packet({0, 2}, "firmware.bin\0octet\0"s)},
                    RefusedCase{"ModeNotEnded", Packet({0, 1}, "firmware.bin\0octet"s)},
                    RefusedCase{"Empty", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Ack, MatchesOnlyItsOwnBlockNumberBigEndian) {
    EXPECT_TRUE(IsAckOf(Bytes{0x00, 0x04, 0x00, 0x01}, 1));
    EXPECT_FALSE(IsAckOf(Bytes{0x00, 0x04, 0x00, 0x01}, 2));
    // 258 is 1 * 256 + 2, hence the bytes 01 02. The next two lines rule out comparing the low
    // byte alone and reading the bytes swapped.
    EXPECT_TRUE(IsAckOf(Bytes{0x00, 0x04, 0x01, 0x02}, 258));
    EXPECT_FALSE(IsAckOf(Bytes{0x00, 0x04, 0x01, 0x02}, 2));
    EXPECT_FALSE(IsAckOf(Bytes{0x00, 0x04, 0x02, 0x01}, 258));
    // Another opcode, another length.
    EXPECT_FALSE(IsAckOf(Bytes{0x00, 0x03, 0x00, 0x01}, 1));
    EXPECT_FALSE(IsAckOf(Bytes{0x01, 0x04, 0x00, 0x01}, 1));
    EXPECT_FALSE(IsAckOf(Bytes{0x00, 0x04, 0x00, 0x01, 0x00}, 1));
    EXPECT_FALSE(IsAckOf(Bytes{0x00, 0x04, 0x00}, 0));
    EXPECT_FALSE(IsAckOf(Bytes{}, 0));
}

Bytes Data(int32_t blockNumber, const Bytes& block) {
    std::array<uint8_t, kMaxDataPacketSize> packet{};
    // The builder writes into the caller's buffer and returns the part it filled, which is copied
    // out before the buffer goes.
    const auto filled = BuildDataPacket(packet, blockNumber, block);
    return Bytes(filled.begin(), filled.end());
}

TEST(DataPacket, CarriesTheBlockNumberBigEndianAndTheBlock) {
    EXPECT_EQ(Data(1, {0xAB, 0xCD, 0xEF}), (Bytes{0x00, 0x03, 0x00, 0x01, 0xAB, 0xCD, 0xEF}));
    // An empty block still makes a packet, the bare four-byte header.
    EXPECT_EQ(Data(7, {}), (Bytes{0x00, 0x03, 0x00, 0x07}));
    Bytes full(512);
    for (size_t i = 0; i < full.size(); ++i) full[i] = static_cast<uint8_t>(i * 3 + 1);
    Bytes expected = {0x00, 0x03, 0x01, 0x02};
    expected.insert(expected.end(), full.begin(), full.end());
    EXPECT_EQ(Data(258, full), expected);
}

}  // namespace
}  // namespace orvanel
