#include <gtest/gtest.h>

#include "settings/RegistryExport.h"

namespace orvanel {
namespace {

constexpr const char* kKey = "HKEY_CURRENT_USER\\SOFTWARE\\Velmora\\Orvanel";

struct RoundTripCase {
    const char* name;
    std::string text;
};

// Test lists show a case by its name.
void PrintTo(const RoundTripCase& c, std::ostream* out) { *out << c.name; }

class RegistryRoundTrip : public testing::TestWithParam<RoundTripCase> {};

// A value set and written back is found again, and what was read before still reads the
// same: nothing in the old text can capture the new line or change its neighbours.
TEST_P(RegistryRoundTrip, WritingBackKeepsWhatWasReadAndTheNewValue) {
    RegistryExport document = RegistryExport::Parse(GetParam().text);
    const auto port = document.ValueData(kKey, "port");
    document.SetValue(kKey, "busNum", QwordData(5));
    const RegistryExport again = RegistryExport::Parse(document.Render());
    EXPECT_FALSE(again.damaged());
    EXPECT_EQ(again.ValueData(kKey, "busNum"), QwordData(5));
    EXPECT_EQ(again.ValueData(kKey, "port"), port);
}

const std::string kHead = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\SOFTWARE\\Velmora\\Orvanel]\n";

INSTANTIATE_TEST_SUITE_P(
    Texts, RegistryRoundTrip,
    testing::Values(
        RoundTripCase{"Plain", kHead + "\"port\"=dword:0000130c\n"},
        RoundTripCase{"StrayBackslashBeforeKey", "\\2\\\\"},
        RoundTripCase{"JunkLineEndingInBackslash", kHead + "\"port\"=dword:1\n\"port\"65,x\\\n"},
        RoundTripCase{"ValueEndingInBackslashThenBlankLine",
                      kHead + "\"port\"=dwo\\\n\nraw line\n"},
        RoundTripCase{"DanglingContinuationAtTheEnd", kHead + "\"Blob\"=hex:01,02,\\\n"},
        RoundTripCase{"CarriageReturnsAroundAKey", "[\xff\xfe]\r\r\n" + kHead + "\"port\"=dword:2\r\n"},
        // In a file of LF lines, a line whose text ends in CR (before its own CRLF ending).
        RoundTripCase{"KeyFollowedByCarriageReturnAmongLfLines",
                      kHead + "\"port\"=dword:2\n[x]\r\r\n"},
        RoundTripCase{"SecondHeaderLine", kHead + "\"port\"=dword:3\n" + kHead}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RegistryExport, NumbersReadOnlyInTheirOwnForm) {
    EXPECT_EQ(ReadDword("dword:fffffb50"), 0xfffffb50u);
    EXPECT_EQ(ReadDword(" DWORD:0000130C "), 0x130Cu);
    EXPECT_FALSE(ReadDword("dword:123456789"));
    EXPECT_FALSE(ReadDword("hex(b):01,00,00,00,00,00,00,00"));
    EXPECT_EQ(ReadQword("hex(b):05,00,d6,fd,6c,65,56,00"), 0x0056656CFDD60005u);
    EXPECT_FALSE(ReadQword("hex(b):05,00,d6,fd,6c,65,56"));
    EXPECT_FALSE(ReadQword("hex(b):05,00,d6,fd,6c,65,56,00,01"));
    EXPECT_FALSE(ReadQword("dword:00000001"));
    EXPECT_EQ(QwordData(0x0056656CFDD60005), "hex(b):05,00,d6,fd,6c,65,56,00");
    EXPECT_EQ(DwordData(0x130c), "dword:0000130c");
}

}  // namespace
}  // namespace orvanel
