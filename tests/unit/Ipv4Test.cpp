/*
 * Checks the conversion between dotted IPv4 text and addresses with one table of texts. Each is
 * parsed and, if accepted, compared by octets and then formatted again, so reading and writing are
 * held to the same form.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/Ipv4.h"

// Dotted IPv4 text, read as the socket library's inet_pton reads it and written as its
// inet_ntop writes it, on every system.

namespace orvanel {
namespace {

struct TextCase {
    const char* name;
    // A std::string and not a plain pointer, because one text contains a NUL character.
    std::string text;
    std::optional<std::array<uint8_t, 4>> octets;  // nothing: refused
};

void PrintTo(const TextCase& c, std::ostream* out) { *out << c.name; }

class DottedText : public testing::TestWithParam<TextCase> {};

TEST_P(DottedText, IsReadAsInetPtonReadsIt) {
    const auto address = platform::ParseIpv4(GetParam().text);
    ASSERT_EQ(address.has_value(), GetParam().octets.has_value());
    if (!address) return;
    // Octets are compared in written order, which keeps the table independent of how the address
    // is stored as an integer.
    EXPECT_EQ(platform::Ipv4Octets(*address), *GetParam().octets);
    // Written again, an address read is its text, up to the end that inet_pton reads.
    EXPECT_EQ(platform::FormatIpv4(*address), GetParam().text.substr(0, GetParam().text.find('\0')));
}

using Octets = std::array<uint8_t, 4>;

// The text with the NUL needs its length, 14, spelled out: 11 characters of address, the NUL and
// two more. Built from the literal alone it would end at the NUL and test nothing new. Its
// expected output is cut there too; for the other accepted texts find returns npos and substr
// keeps the whole. "09" is refused though its value would fit, and a space or dot after a complete
// address is refused as well.
INSTANTIATE_TEST_SUITE_P(
    Table, DottedText,
    testing::Values(TextCase{"Plain", "198.51.100.7", Octets{198, 51, 100, 7}},
                    TextCase{"Zeros", "0.0.0.0", Octets{0, 0, 0, 0}},
                    TextCase{"Highest", "255.255.255.255", Octets{255, 255, 255, 255}},
                    TextCase{"EndsAtANul", std::string("203.0.113.9\0.1", 14),
                             Octets{203, 0, 113, 9}},
                    TextCase{"OctetAbove255", "203.0.113.256", std::nullopt},
                    TextCase{"LeadingZero", "203.0.113.09", std::nullopt},
                    TextCase{"ThreeOctets", "203.0.113", std::nullopt},
                    TextCase{"FiveOctets", "203.0.113.9.1", std::nullopt},
                    TextCase{"TrailingDot", "203.0.113.9.", std::nullopt},
                    TextCase{"LeadingDot", ".203.0.113.9", std::nullopt},
                    TextCase{"EmptyOctet", "203..113.9", std::nullopt},
                    TextCase{"Sign", "203.0.113.+9", std::nullopt},
                    TextCase{"Space", "203.0.113.9 ", std::nullopt},
                    TextCase{"Hexadecimal", "0xcb.0.113.9", std::nullopt},
                    TextCase{"Empty", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvanel
