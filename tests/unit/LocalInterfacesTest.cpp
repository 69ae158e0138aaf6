/*
 * Runs a table of interface rows through LeftOutBecause and compares its answer with the expected
 * one: a reason in exact words, or an empty optional for a row that is used. Each case becomes a
 * test of its own, named after the case.
 */
#include <gtest/gtest.h>

#include "platform/Ipv4.h"
#include "transport/LocalInterfaces.h"

namespace orvanel {
namespace {

struct RowCase {
    const char* name;
    platform::InterfaceRow row;
    // Empty when the row is expected to be used.
    std::optional<std::string> leftOutBecause;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RowCase.
void PrintTo(const RowCase& c, std::ostream* out) {
    *out << c.name;
}

class InterfaceRows : public testing::TestWithParam<RowCase> {};

TEST_P(InterfaceRows, AreUsedOrLeftOutWithTheReason) {
    EXPECT_EQ(LeftOutBecause(GetParam().row), GetParam().leftOutBecause);
}

const uint32_t kMask = platform::Ipv4FromOctets(255, 255, 255, 0);

// The two flags ending each row are up, then carrier: false, false gives "down", while true, false
// gives "no carrier".
INSTANTIATE_TEST_SUITE_P(
    Table, InterfaceRows,
    testing::Values(RowCase{"UpWithCarrier",
                            {platform::Ipv4FromOctets(198, 51, 100, 1), kMask, "veth0", true, true},
                            {}},
                    RowCase{"Loopback",
                            {platform::Ipv4FromOctets(127, 0, 0, 1), kMask, "lo", true, true},
                            "loopback"},
                    // Only 127.0.0.1 itself is left out.
                    RowCase{"SecondLoopbackAddress",
                            {platform::Ipv4FromOctets(127, 0, 0, 2), kMask, "lo", true, true},
                            {}},
                    RowCase{"NoAddress", {0, 0, "veth0", true, true}, "no address"},
                    RowCase{
                        "Down",
                        {platform::Ipv4FromOctets(203, 0, 113, 1), kMask, "veth1", false, false},
                        "down"},
                    RowCase{"UpWithoutCarrier",
                            {platform::Ipv4FromOctets(203, 0, 113, 1), kMask, "veth1", true, false},
                            "no carrier"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvanel
