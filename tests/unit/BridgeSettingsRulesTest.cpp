/*
 * Checks the rules applied to numbers typed for a bridge: what a requested bus number leads to,
 * and how text becomes a number. ChooseBusNumber answers with a kind, and that kind decides which
 * of its other fields count, so the table test compares only those. Both parts use 64-bit numbers,
 * so that oversized input stays out of range instead of wrapping round to a small valid value.
 */
#include <gtest/gtest.h>

#include "bridges/BusNumberChoice.h"
#include "bridges/TypedNumber.h"

namespace orvanel {
namespace {

// In the first family the bus number is added to a last byte of 0x60, so 3 gives 0x63 and 15 gives
// 0x6F; in the second it is the plain low byte, so 20 gives 0x14.
constexpr uint64_t kProtocol1Bus3 = 0x0056656C6D6F7263;
constexpr uint64_t kProtocol2Bus5 = 0x0056656CFDD60005;
constexpr uint64_t kUnknownFamily = 0x0056656C12340001;

struct BusNumberCase {
    const char* name;
    uint64_t busId;
    int64_t number;
    bool shift;
    BusNumberChoice::Kind kind;
    uint64_t newBusId;  // for Store and AskUpgrade
    int32_t limit;      // for OutOfRange, and for AskUpgrade when the user cancels
};

// This suite passes no name generator, so its tests are numbered and this text is what tells the
// rows apart.
void PrintTo(const BusNumberCase& c, std::ostream* out) { *out << c.name; }

class BusNumbers : public testing::TestWithParam<BusNumberCase> {};

TEST_P(BusNumbers, FollowTheProtocolOfTheBridge) {
    const auto& c = GetParam();
    const BusNumberChoice choice = ChooseBusNumber(c.busId, c.number, c.shift);
    EXPECT_EQ(choice.kind, c.kind);
    // A refusal has no new bus ID and a plain store has no limit; the 0 in those columns of the
    // table is not compared.
    if (c.kind != BusNumberChoice::OutOfRange) {
        EXPECT_EQ(choice.newBusId, c.newBusId);
    }
    if (c.kind != BusNumberChoice::Store) {
        EXPECT_EQ(choice.limit, c.limit);
    }
}

using K = BusNumberChoice;
INSTANTIATE_TEST_SUITE_P(
    Table, BusNumbers,
    testing::Values(
        BusNumberCase{"P1Keeps0", kProtocol1Bus3, 0, false, K::Store, 0x0056656C6D6F7260, 0},
        BusNumberCase{"P1Keeps15WithShift", kProtocol1Bus3, 15, true, K::Store, 0x0056656C6D6F726F, 0},
        BusNumberCase{"P1To20AsksUpgrade", kProtocol1Bus3, 20, false, K::AskUpgrade, 0x0056656CFDD60014, 15},
        BusNumberCase{"P1To63WithShiftAsksUpgrade", kProtocol1Bus3, 63, true, K::AskUpgrade, 0x0056656CFDD6003F, 15},
        BusNumberCase{"P1To64", kProtocol1Bus3, 64, false, K::OutOfRange, 0, 63},
        BusNumberCase{"P1To64WithShift", kProtocol1Bus3, 64, true, K::OutOfRange, 0, 15},
        BusNumberCase{"P1Negative", kProtocol1Bus3, -1, false, K::OutOfRange, 0, 63},
        BusNumberCase{"P2To63", kProtocol2Bus5, 63, false, K::Store, 0x0056656CFDD6003F, 0},
        BusNumberCase{"P2To64", kProtocol2Bus5, 64, false, K::OutOfRange, 0, 63},
        BusNumberCase{"P2ShiftTo12GoesBackToP1", kProtocol2Bus5, 12, true, K::Store, 0x0056656C6D6F726C, 0},
        BusNumberCase{"P2ShiftTo40", kProtocol2Bus5, 40, true, K::OutOfRange, 0, 15},
        BusNumberCase{"P2Beyond32Bits", kProtocol2Bus5, int64_t{1} << 32, false, K::OutOfRange, 0, 63},
        BusNumberCase{"UnknownFamily", kUnknownFamily, 1, false, K::OutOfRange, 0, 63},
        BusNumberCase{"UnknownFamilyWithShift", kUnknownFamily, 1, true, K::OutOfRange, 0, 15}));

// Blanks in front are skipped and reading stops at the first character that is not a digit. A sign
// must touch its digits, so "- 5" gives 0, the same result as text without a number.
TEST(TypedNumber, ReadsLeadingSignedDigits) {
    const std::pair<const char*, int64_t> cases[] = {
        {"750", 750}, {"  500kbps", 500}, {"+12", 12}, {"-3", -3}, {"abc", 0}, {"", 0},
        {"- 5", 0}, {"2147483647", 2147483647},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(TypedNumber(text), value) << text;
    // Too large for 32 bits: outside every range, whatever the sign.
    EXPECT_GT(TypedNumber("99999999999999999999"), int64_t{INT32_MAX});
    // This is -1000 times 2^32, so cutting it to 32 bits would leave 0, which passes as a bus
    // number.
    EXPECT_LT(TypedNumber("-4294967296000"), int64_t{INT32_MIN});
}

}  // namespace
}  // namespace orvanel
