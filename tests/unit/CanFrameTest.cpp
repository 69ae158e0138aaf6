/*
 * Checks the limits that CAN frames and packets enforce on construction, and what they hold
 * afterwards. One table of cases drives both classes: accepted values must read back unchanged
 * from the frame, and refused ones must throw an OverflowException with the exact message, the
 * identifier being tested before the length. The remaining tests cover the data bytes and the
 * receive details, which a packet gets through setters after it is built.
 */
#include <gtest/gtest.h>

#include "transport/codec/CanFrame.h"
#include "transport/codec/CanPacket.h"
#include "transport/codec/OverflowException.h"

namespace orvanel {
namespace {

struct FrameCheckCase {
    const char* name;
    uint32_t identifier;
    bool extended;
    unsigned length;
    const char* error;  // nullptr: accepted
};

// Test lists show a case by its name.
void PrintTo(const FrameCheckCase& c, std::ostream* out) { *out << c.name; }

class FrameCheck : public testing::TestWithParam<FrameCheckCase> {};

TEST_P(FrameCheck, AcceptsOrRefusesWithTheFirstFailingTest) {
    const auto& c = GetParam();
    // Each case runs with the remote flag off and on, since the flag must not alter the limits.
    for (bool remote : {false, true}) {
        if (c.error == nullptr) {
            const CanFrame frame(c.identifier, c.extended, remote, c.length, 0x1122334455667788);
            EXPECT_EQ(frame.identifier(), c.identifier);
            EXPECT_EQ(frame.extended(), c.extended);
            EXPECT_EQ(frame.remote(), remote);
            EXPECT_EQ(frame.length(), c.length);
            EXPECT_EQ(frame.dataWord(), 0x1122334455667788u);
            continue;
        }
        // ADD_FAILURE is reached only if the constructor returns; it records the failure without
        // throwing, so the packet check below still runs.
        try {
            CanFrame(c.identifier, c.extended, remote, c.length, 0);
            ADD_FAILURE() << "frame was accepted";
        } catch (const OverflowException& e) {
            EXPECT_EQ(e.Message(), c.error);
        }
        try {
            // The packet must refuse the same values with the same messages as the frame.
            CanPacket(c.identifier, c.extended, remote, c.length, 0, true, 1, 2);
            ADD_FAILURE() << "packet was accepted";
        } catch (const OverflowException& e) {
            EXPECT_EQ(e.Message(), c.error);
        }
    }
}

// The identifier limit depends on the extended flag: 0x7FF is the largest 11-bit value and
// 0x1FFFFFFF the largest 29-bit one. Standard20000000 exceeds both limits but must report the
// 11-bit one, as it is not extended.
INSTANTIATE_TEST_SUITE_P(
    Limits, FrameCheck,
    testing::Values(
        FrameCheckCase{"Standard7FF", 0x7FF, false, 8, nullptr},
        FrameCheckCase{"Standard800", 0x800, false, 8, "Identifier larger than 11 bits"},
        FrameCheckCase{"Extended1FFFFFFF", 0x1FFFFFFF, true, 8, nullptr},
        FrameCheckCase{"Extended20000000", 0x20000000, true, 8,
                       "Extended identifier larger than 29 bits"},
        FrameCheckCase{"Standard20000000", 0x20000000, false, 8, "Identifier larger than 11 bits"},
        FrameCheckCase{"Length15", 0x123, false, 15, nullptr},
        FrameCheckCase{"Length16", 0x123, false, 16, "Length larger than 4 bits"},
        FrameCheckCase{"IdentifierBeforeLength", 0x800, false, 16,
                       "Identifier larger than 11 bits"}),
    [](const auto& info) { return std::string(info.param.name); });

// The lowest byte of the data word is data byte 0, so 0x0807060504030201 reads as 1 to 8. A length
// of 15 neither cuts nor extends the eight bytes, and the constructor without a remote argument
// makes a frame that is not remote.
TEST(CanFrame, CarriesAllEightDataBytesWhateverTheLength) {
    const CanFrame frame(0x10, false, 15, 0x0807060504030201);
    const std::array<uint8_t, 8> expected = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(frame.data(), expected);
    EXPECT_FALSE(frame.remote());
}

TEST(CanPacket, StartsWithoutReceiveContext) {
    CanPacket packet(0x10, false, false, 0, 0, true, 7, 9);
    EXPECT_EQ(packet.senderAddress(), 0u);
    EXPECT_EQ(packet.port(), 0);
    EXPECT_EQ(packet.interfaceAddress(), 0u);
    packet.SetSenderAddress(1);
    packet.SetPort(4876);
    packet.SetInterfaceAddress(2);
    EXPECT_EQ(packet.senderAddress(), 1u);
    EXPECT_EQ(packet.port(), 4876);
    EXPECT_EQ(packet.interfaceAddress(), 2u);
}

}  // namespace
}  // namespace orvanel
