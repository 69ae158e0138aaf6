/*
 * Checks the configuration messages exchanged with a bridge as CAN frames with identifier 1.
 * Requests are built by one function per command and compared byte for byte with what goes out.
 * Replies take the other path: IsConfigReply decides from the packet whether it answers a given
 * command, and the Read functions then take the values from its data bytes. The readers get only
 * those data bytes, so the check of identifier and origin has to happen before them.
 */
#include <gtest/gtest.h>

#include <vector>

#include "bridges/ConfigCommand.h"
#include "support/FrameData.h"
#include "platform/Ipv4.h"

namespace orvanel {
namespace {

using test::DataWord;

struct RequestCase {
    const char* name;
    ConfigRequest request;
    bool isQuery;
    // The number of bytes listed is also the expected frame length, so trailing zeros count: the
    // static IP query is 6 bytes long, the reset only 1.
    std::vector<uint8_t> bytes;  // data bytes 0..length as they go out
};

void PrintTo(const RequestCase& c, std::ostream* out) { *out << c.name; }

class Requests : public testing::TestWithParam<RequestCase> {};

TEST_P(Requests, CarryTheCommandAndTheValueBigEndian) {
    const auto& c = GetParam();
    const CanFrame& frame = c.request.frame;
    EXPECT_EQ(c.request.isQuery, c.isQuery);
    EXPECT_EQ(frame.identifier(), 1u);
    EXPECT_FALSE(frame.extended());
    EXPECT_FALSE(frame.remote());
    ASSERT_EQ(frame.length(), c.bytes.size());
    std::vector<uint8_t> expected = c.bytes;
    expected.resize(8);  // the bytes after the value are 0
    const auto data = frame.data();
    EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.end()), expected);
}

// The first byte is the command. Bit 7 is clear in the queries and set in the requests that change
// something, so the static address is asked for with 0x17 and stored with 0x97. A bit rate of 500
// is 0x01F4 and goes out as 01 F4.
INSTANTIATE_TEST_SUITE_P(
    Examples, Requests,
    testing::Values(
        RequestCase{"FirmwareVersionQuery", QueryFirmwareVersion(), true, {0x16, 0, 0, 0, 0, 0, 0, 0}},
        RequestCase{"StaticIpQuery", QueryStaticIp(), true, {0x17, 0, 0, 0, 0, 0}},
        RequestCase{"BitRate500", StoreBitRate(500), false, {0x85, 0x01, 0xF4}},
        RequestCase{"StaticAddress", StoreStaticIp(*platform::ParseIpv4("192.168.0.100")), false,
                    {0x97, 0xC0, 0xA8, 0x00, 0x64}},
        RequestCase{"StaticAddressOff", StoreStaticIp(0), false, {0x97, 0, 0, 0, 0}},
        RequestCase{"BusIdProtocol2Bus5", StoreBusId(0x0056656CFDD60005), false,
                    {0x8E, 0x56, 0x65, 0x6C, 0xFD, 0xD6, 0x00, 0x05}},
        RequestCase{"BusIdProtocol1Bus3", StoreBusId(0x0056656C6D6F7263), false,
                    {0x8E, 0x56, 0x65, 0x6C, 0x6D, 0x6F, 0x72, 0x63}},
        RequestCase{"Reset", RestartIntoBootLoader(), false, {0x98}},
        // Only bits 0..55 of the bus identifier go out.
        RequestCase{"BusIdTopByteDropped", StoreBusId(0xAB56656CFDD60005), false,
                    {0x8E, 0x56, 0x65, 0x6C, 0xFD, 0xD6, 0x00, 0x05}}));

// The defaults make an acceptable reply, so a test can spoil one property at a time. The length
// stays 8 however few bytes are given.
CanPacket Reply(std::initializer_list<uint8_t> bytes, bool bridgeMessage = true, uint32_t identifier = 1) {
    return CanPacket(identifier, false, false, 8, DataWord(bytes), bridgeMessage, 0x0056656CFDD60005, 7);
}

TEST(ConfigReplies, AreBridgeMessagesWithIdentifier1AndTheReplyBits) {
    // A reply repeats the query's command byte with bit 6 set: 0x16 is answered by 0x56, and 0x17
    // by 0x57.
    EXPECT_TRUE(IsConfigReply(Reply({0x56}), FirmwareVersion));
    EXPECT_TRUE(IsConfigReply(Reply({0x57}), StaticIp));
    EXPECT_FALSE(IsConfigReply(Reply({0x57}), FirmwareVersion));
    // Bit 7 set: a request or something else, not a reply.
    EXPECT_FALSE(IsConfigReply(Reply({0x96}), FirmwareVersion));
    EXPECT_FALSE(IsConfigReply(Reply({0xD6}), FirmwareVersion));
    // Bit 6 is clear here, as in the query itself.
    EXPECT_FALSE(IsConfigReply(Reply({0x16}), FirmwareVersion));
    EXPECT_FALSE(IsConfigReply(Reply({0x56}, false), FirmwareVersion));
    EXPECT_FALSE(IsConfigReply(Reply({0x56}, true, 0), FirmwareVersion));
}

TEST(ConfigReplies, FirmwareVersionIsShownInHundredthsWithItsBuild) {
    // The version is in bytes 3 and 4, 0x0066 or 102, and the build in bytes 5 to 7. Bytes 1 and 2
    // are filled with 0xFF to show that they do not leak into the version.
    const auto reply = ReadFirmwareVersion(Reply({0x56, 0xFF, 0xFF, 0x00, 0x66, 0x00, 0x00, 0x0C}).data());
    EXPECT_EQ(reply.version, 102);
    EXPECT_EQ(reply.build, 12u);
    EXPECT_EQ(FirmwareVersionText(reply), "1.02 (12)");
    EXPECT_EQ(FirmwareVersionText({103, 815}), "1.03 (815)");
    // The largest values: 16 bits of version and 24 bits of build. The build must not take in the
    // version bytes before it.
    EXPECT_EQ(FirmwareVersionText(ReadFirmwareVersion(Reply({0x56, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}).data())),
              "655.35 (16777215)");
}

TEST(ConfigReplies, StaticIpSwitchIsItsLowFourBits) {
    const auto on = ReadStaticIp(Reply({0x57, 192, 168, 0, 100, 0x02, 0xFF, 0xFF}).data());
    EXPECT_EQ(on.address, platform::ParseIpv4("192.168.0.100"));
    // The four bits are kept as a number, not reduced to 0 or 1.
    EXPECT_EQ(on.enabled, 2);
    // 0x10 has only a high bit set, so the switch reads as off.
    EXPECT_EQ(ReadStaticIp(Reply({0x57, 10, 0, 0, 1, 0x10}).data()).enabled, 0);
}

}  // namespace
}  // namespace orvanel
