/*
 * Checks how command-line words become operands, option values and MAC addresses. The option tests
 * pass their words through Parse, which adds the shared table kKnown, and then query the returned
 * Arguments directly or hand it to SecondsOption or WholeNumberOption. Refusal takes two forms:
 * ParseMac gives back an empty optional, while the parser and the two number readers throw
 * UsageError. A fault in the words themselves therefore shows in Parse, and a fault in a value
 * only once that value is read as a number.
 */
#include <gtest/gtest.h>

#include <array>

#include "bridges/BridgeEntry.h"
#include "cli/Arguments.h"
#include "cli/MacArgument.h"

namespace orvanel::cli {
namespace {

using namespace std::chrono_literals;

struct MacCase {
    const char* name;
    const char* text;
    std::optional<std::string> shown;  // as the window shows it; none when refused
};

void PrintTo(const MacCase& c, std::ostream* out) {
    *out << c.name;
}

class TypedMacs : public testing::TestWithParam<MacCase> {};

// A MAC read back is shown as the window shows the bridge that carries it.
TEST_P(TypedMacs, ReadAsTheWindowShowsThem) {
    const auto mac = ParseMac(GetParam().text);
    // Fatal on purpose: if one side has a value and the other has not, going on could dereference
    // an empty optional below.
    ASSERT_EQ(mac.has_value(), GetParam().shown.has_value());
    if (mac) {
        EXPECT_EQ(MacText(*mac), *GetParam().shown);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, TypedMacs,
    testing::Values(MacCase{"Dashes", "00-50-C2-00-00-21", "00-50-C2-00-00-21"},
                    MacCase{"Colons", "00:50:C2:00:00:21", "00-50-C2-00-00-21"},
                    MacCase{"LowerCase", "0a-50-c2-ff-00-21", "0A-50-C2-FF-00-21"},
                    MacCase{"MixedSeparators", "00-50:C2-00-00-21", {}},
                    MacCase{"OtherSeparator", "00.50.C2.00.00.21", {}},
                    MacCase{"FiveOctets", "00-50-C2-00-21", {}},
                    MacCase{"SevenOctets", "00-50-C2-00-00-21-01", {}},
                    MacCase{"NotHexadecimal", "00-50-G2-00-00-21", {}},
                    MacCase{"OneDigitOctet", "0-500-C2-00-00-21", {}}, MacCase{"Empty", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The flag says whether the option takes a value, and so whether the word after it is consumed.
const std::array<KnownOption, 3> kKnown = {{{"wait", true}, {"json", false}, {"bus", true}}};

Arguments Parse(std::vector<std::string> words) {
    return ParseArguments(words, kKnown);
}

TEST(Arguments, TakeValuesBesideOrAfterTheirOptionAndOperandsAnywhere) {
    // "--bus" consumes "-3" because it takes a value, whereas "--json" takes none and leaves the
    // next word alone. "more" is thus the second operand.
    const Arguments arguments =
        Parse({"00-50-C2-00-00-21", "--wait=1.5", "--json", "--bus", "-3", "more"});
    EXPECT_EQ(arguments.operands, (std::vector<std::string>{"00-50-C2-00-00-21", "more"}));
    EXPECT_EQ(arguments.Value("wait"), "1.5");
    EXPECT_EQ(arguments.Value("bus"), "-3");  // a value may start with a dash
    EXPECT_TRUE(arguments.Has("json"));
    // Given without a value reads as an empty string; not given at all reads as nullopt.
    EXPECT_EQ(arguments.Value("json"), "");
    EXPECT_FALSE(arguments.Has("yes"));
    EXPECT_EQ(arguments.Value("yes"), std::nullopt);
}

TEST(Arguments, DoubleDashEndsTheOptions) {
    const Arguments arguments = Parse({"--json", "--", "--wait"});
    // The "--" itself is dropped. Read as an option, the last word would be refused for its
    // missing value.
    EXPECT_EQ(arguments.operands, std::vector<std::string>{"--wait"});
    EXPECT_FALSE(arguments.Has("wait"));
}

TEST(Arguments, RefuseWhatTheCommandDoesNotTake) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--bogus"}, "unrecognized option '--bogus'"},
        {{"--wait"}, "option '--wait' requires an argument"},
        {{"--json=yes"}, "option '--json' doesn't allow an argument"},
        {{"--js"}, "unrecognized option '--js'"},
    };
    for (const auto& [words, text] : cases) {
        try {
            Parse(words);
            // Reached only when nothing was thrown; without it a wrongly accepted word would pass
            // unnoticed.
            ADD_FAILURE() << words[0] << " was taken";
        } catch (const UsageError& e) {
            EXPECT_EQ(e.what(), text);
        }
    }
}

TEST(Arguments, SecondsAreNonNegativeNumbersUpToADay) {
    // The third argument is the result when the option is absent.
    EXPECT_EQ(SecondsOption(Parse({}), "wait", 2s), 2s);
    EXPECT_EQ(SecondsOption(Parse({"--wait", "0.5"}), "wait", 2s), 500ms);
    EXPECT_EQ(SecondsOption(Parse({"--wait", "0"}), "wait", 2s), 0ms);
    EXPECT_EQ(SecondsOption(Parse({"--wait", "86400"}), "wait", 2s), 86400s);
    // Both ends of the range are included, so 86400 passes and 86401 does not. "nan" needs its own
    // care, since it compares false with both limits.
    for (const char* text : {"-1", "soon", "1s", "", "nan", "inf", "86401", "1e300"})
        EXPECT_THROW(SecondsOption(Parse({"--wait", text}), "wait", 2s), UsageError) << text;
}

// Only the whole number itself: the window's fields read "7x" as 7, the command line refuses it.
TEST(Arguments, WholeNumbersAreDecimalDigitsAfterAnOptionalMinus) {
    EXPECT_EQ(WholeNumberOption(Parse({"--bus", "63"}), "bus"), 63);
    EXPECT_EQ(WholeNumberOption(Parse({"--bus", "-1"}), "bus"), -1);  // the range refuses it
    // This is 2 to the power 32, so the result must be wider than 32 bits.
    EXPECT_EQ(WholeNumberOption(Parse({"--bus", "4294967296"}), "bus"), 4294967296);
    // The last text exceeds even 64 bits and must be refused, not wrapped or clamped.
    for (const char* text :
         {"", "abc", "7x", "125.9", " 7", "7 ", "+7", "-", "0x10", "1e3", "99999999999999999999"})
        EXPECT_THROW(WholeNumberOption(Parse({"--bus", text}), "bus"), UsageError) << text;
}

}  // namespace
}  // namespace orvanel::cli
