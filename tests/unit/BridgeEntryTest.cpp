/*
 * Checks how a received packet is recognised as a heartbeat, turned into a list entry, shown as
 * text and sorted. Packet() builds the input for all of these tests; the recognition cases vary
 * its identifier, bridge bit and bus ID, while EntryFor() varies the MAC in its data bytes and
 * passes the packet on to EntryFromHeartbeat. The byte order of the MAC matters throughout, since
 * it is stored in the reverse of the order in which it is shown.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "bridges/BridgeEntry.h"
#include "support/FrameData.h"

namespace orvanel {
namespace {

using test::DataWord;

// Keeps bits 32 to 55 of the bus ID: 0x0056656CFDD60005 becomes 0x0056656C00000000, so the low
// half with the bus number plays no part in the match.
constexpr uint64_t kClientMask = 0x00FFFFFF00000000;

// The default data starts with the bit rate, high byte first (0x01F4 is 500), followed by the six
// MAC octets, last shown octet first.
CanPacket Packet(uint32_t identifier, bool bridgeMessage, uint64_t busId,
                 uint64_t dataWord = DataWord({0x01, 0xF4, 0x55, 0x44, 0x33, 0x22, 0x11, 0x00})) {
    return CanPacket(identifier, false, false, 8, dataWord, bridgeMessage, busId, 1);
}

struct HeartbeatCase {
    const char* name;
    uint32_t identifier;
    bool bridgeMessage;
    uint64_t busId;
    bool heartbeat;
};

// Test lists show a case by its name.
void PrintTo(const HeartbeatCase& c, std::ostream* out) { *out << c.name; }

class Heartbeats : public testing::TestWithParam<HeartbeatCase> {};

TEST_P(Heartbeats, AreRecognisedUnderTheClientsMask) {
    const auto& c = GetParam();
    EXPECT_EQ(IsHeartbeat(Packet(c.identifier, c.bridgeMessage, c.busId), kClientMask), c.heartbeat);
}

// The last three cases each break one condition and keep the other two: the masked bus ID, the
// bridge bit, and the identifier 0.
INSTANTIATE_TEST_SUITE_P(
    Packets, Heartbeats,
    testing::Values(HeartbeatCase{"Protocol1", 0, true, 0x0056656C6D6F7263, true},
                    HeartbeatCase{"Protocol2", 0, true, 0x0056656CFDD60005, true},
                    // Under the client's mask only bytes 1 to 3 count.
                    HeartbeatCase{"OtherFamilyWith56656C", 0, true, 0x0056656C12340000, true},
                    HeartbeatCase{"ForeignBytes", 0, true, 0x0012345600000000, false},
                    HeartbeatCase{"NoBridgeBit", 0, false, 0x0056656CFDD60005, false},
                    HeartbeatCase{"Reply", 1, true, 0x0056656CFDD60005, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BridgeEntry, TakesItsFieldsFromTheHeartbeat) {
    CanPacket packet = Packet(0, true, 0x0056656CFDD60005);
    packet.SetSenderAddress(0x0264330C);
    packet.SetPort(4876);
    packet.SetInterfaceAddress(0x016433C6);
    const BridgeEntry entry = EntryFromHeartbeat(packet);
    EXPECT_EQ(entry.bitRate, 500);
    EXPECT_EQ(entry.mac, 0x554433221100u);
    EXPECT_EQ(MacText(entry.mac), "00-11-22-33-44-55");
    EXPECT_EQ(entry.port, 4876);
    EXPECT_EQ(entry.address, 0x0264330Cu);
    EXPECT_EQ(entry.localAddr, 0x016433C6u);
    EXPECT_EQ(entry.busId, 0x0056656CFDD60005u);
    EXPECT_EQ(entry.age, 0);
    EXPECT_EQ(BridgeListText(entry, false), "MAC: 00-11-22-33-44-55");
    EXPECT_EQ(BridgeListText(entry, true), "MAC: 00-11-22-33-44-55, ACTIVE");
    // Port and bus ID must both match; the two refusals below change one of them at a time.
    EXPECT_TRUE(IsActiveBridge(entry, 4876, 0x0056656CFDD60005));
    EXPECT_FALSE(IsActiveBridge(entry, 4876, 0x0056656CFDD60006));
    EXPECT_FALSE(IsActiveBridge(entry, 4877, 0x0056656CFDD60005));
}

// A heartbeat's entry for a MAC given as shown ("AA-BB-CC-00-00-05").
BridgeEntry EntryFor(std::initializer_list<uint8_t> shown, uint64_t busId = 1) {
    const std::vector<uint8_t> octets(shown);
    // The octets are turned round to match the wire: AA-BB-CC-00-00-05 is sent as 05 00 00 CC BB
    // AA and gives the MAC 0x050000CCBBAA. Exactly six octets are expected, as the indexing is
    // unchecked.
    CanPacket packet = Packet(0, true, busId,
                              DataWord({0x01, 0xF4, octets[5], octets[4], octets[3], octets[2],
                                        octets[1], octets[0]}));
    return EntryFromHeartbeat(packet);
}

TEST(BridgeEntry, ListOrderFollowsTheLastThreeOctetsAndKeepsTies) {
    std::vector<BridgeEntry> bridges = {EntryFor({0xAA, 0xBB, 0xCC, 0, 0, 5}),
                                        EntryFor({0x11, 0x22, 0x33, 0, 0, 3}),
                                        EntryFor({0xFF, 0xFF, 0xFF, 0, 0, 4}),
                                        EntryFor({0x01, 0x02, 0x03, 0, 0, 4}, 2),
                                        EntryFor({0x00, 0x00, 0x00, 0x01, 0, 0})};
    // The two entries ending in 00-00-04 compare equal, so only a stable sort is sure to leave
    // FF-FF-FF ahead of 01-02-03. The entry ending in 01-00-00 goes last because the fourth octet
    // weighs more than the fifth and sixth.
    std::stable_sort(bridges.begin(), bridges.end(), CompareBridges);
    std::vector<std::string> order;
    for (const auto& entry : bridges) order.push_back(MacText(entry.mac));
    EXPECT_EQ(order, (std::vector<std::string>{"11-22-33-00-00-03", "FF-FF-FF-00-00-04",
                                               "01-02-03-00-00-04", "AA-BB-CC-00-00-05",
                                               "00-00-00-01-00-00"}));
}

}  // namespace
}  // namespace orvanel
