#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "platform/Ipv4.h"
#include "settings/RegistryExport.h"
#include "unit/SettingsFileFixture.h"

namespace orvanel {
namespace {

namespace fs = std::filesystem;

// A bus-number change for whichever bridge the file names as active.
bool AnyActiveBridge(int32_t, uint64_t) {
    return true;
}

TEST_F(SettingsFile, FirstRunReadsDefaultsAndCreatesNothing) {
    const auto active = ReadActive();
    EXPECT_EQ(active.port, 0);
    EXPECT_EQ(active.localAddr, 0u);
    EXPECT_EQ(active.busId, 0xDEADu);  // kept
    WindowPosition position{7, 7};
    EXPECT_FALSE(ReadWindowPosition(key, position));
    EXPECT_FALSE(fs::exists(folder + "/Velmora"));
}

TEST_F(SettingsFile, SetAsActiveWritesWhatARegistryExportHolds) {
    WriteActiveBridge(key, {4876, platform::Ipv4FromOctets(127, 0, 0, 1), 0x0056656CFDD60005});
    EXPECT_EQ(FileText(), kActiveExport);
    const auto active = ReadActive();
    EXPECT_EQ(active.port, 4876);
    EXPECT_EQ(active.localAddr, platform::Ipv4FromOctets(127, 0, 0, 1));
    EXPECT_EQ(active.busId, 0x0056656CFDD60005u);
}

TEST_F(SettingsFile, LoopbackOnlyOnAFirstRunLeavesTheBusIdentifierOut) {
    WriteLoopbackOnly(key);
    EXPECT_NE(FileText().find("\"localAddr\"=dword:0100007f\n"), std::string::npos);
    EXPECT_EQ(FileText().find("busId"), std::string::npos);
    const auto active = ReadActive(0);
    EXPECT_EQ(active.port, 4876);
    EXPECT_EQ(active.busId, 0u);
}

TEST_F(SettingsFile, BusNumberStandsBesideTheUnchangedBusIdentifier) {
    WriteActiveBridge(key, {4876, platform::Ipv4FromOctets(198, 51, 100, 1), 0x0056656C6D6F7263});
    WriteBusNumber(key, 0x0056656CFDD60014, AnyActiveBridge);
    EXPECT_NE(FileText().find("\"busNum\"=hex(b):14,00,d6,fd,6c,65,56,00\n"), std::string::npos);
    EXPECT_EQ(ReadActive().busId, 0x0056656C6D6F7263u);
}

// The check is given the active bridge as the file holds it at the write, which another
// program may have changed: "busNum" is written only when the check says it is the bridge
// changed, and otherwise the file stays as it was.
TEST_F(SettingsFile, BusNumberIsWrittenOnlyWhileTheFileNamesTheChangedBridge) {
    constexpr uint64_t kChanged = 0x0056656CFDD60005, kOther = 0x0056656C6D6F7263;
    WriteActiveBridge(key, {4876, platform::Ipv4FromOctets(198, 51, 100, 1), kOther});
    std::vector<std::pair<int32_t, uint64_t>> checked;
    const auto isChangedBridge = [&checked](int32_t port, uint64_t busId) {
        checked.emplace_back(port, busId);
        return port == 4876 && busId == kChanged;
    };
    const std::string before = FileText();
    EXPECT_FALSE(WriteBusNumber(key, kChanged + 1, isChangedBridge));
    EXPECT_EQ(FileText(), before);

    RegistryFile otherProgram(path);
    SettingsKey otherKey(otherProgram);
    WriteActiveBridge(otherKey, {4876, platform::Ipv4FromOctets(198, 51, 100, 1), kChanged});
    EXPECT_TRUE(WriteBusNumber(key, kChanged + 1, isChangedBridge));
    EXPECT_NE(FileText().find("\"busNum\"=hex(b):06,00,d6,fd,6c,65,56,00\n"), std::string::npos);
    EXPECT_EQ(checked,
              (std::vector<std::pair<int32_t, uint64_t>>{{4876, kOther}, {4876, kChanged}}));
}

TEST_F(SettingsFile, WindowPositionIsSignedAndNeedsBothValues) {
    SaveWindowPosition(key, {-1200, 40});
    EXPECT_NE(FileText().find("\"Orvanel(X)\"=dword:fffffb50\n"), std::string::npos);
    WindowPosition position{};
    ASSERT_TRUE(ReadWindowPosition(key, position));
    EXPECT_EQ(position.x, -1200);
    EXPECT_EQ(position.y, 40);

    for (const char* values : {"\"Orvanel(X)\"=dword:00000010\n",
                               "\"Orvanel(X)\"=\"16\"\n\"Orvanel(Y)\"=dword:00000010\n",
                               "\"Orvanel(X)\"=dword:00000010\n\"Orvanel(Y)\"=\"16\"\n"}) {
        SCOPED_TRACE(values);
        WriteFile(std::string("Windows Registry Editor Version 5.00\n\n"
                              "[HKEY_CURRENT_USER\\SOFTWARE\\Velmora\\Orvanel\\Window Positions]\n") +
                  values);
        EXPECT_FALSE(ReadWindowPosition(key, position));
    }
}

// The loader's pace: a DWORD beside the active-bridge values; anything else reads as 0, and
// anything above a second as a second, which no upgrade stalls on.
TEST_F(SettingsFile, BlockIntervalIsADwordOfMillisecondsAndZeroOtherwise) {
    const struct {
        const char* value;  // the line in the key, or none
        std::chrono::milliseconds read;
    } cases[] = {
        {nullptr, std::chrono::milliseconds(0)},
        {"\"BlockIntervalMs\"=dword:00000014\n", std::chrono::milliseconds(20)},
        {"\"blockintervalms\"=dword:000003e8\n", std::chrono::milliseconds(1000)},
        {"\"BlockIntervalMs\"=dword:000003e9\n", std::chrono::milliseconds(1000)},
        {"\"BlockIntervalMs\"=dword:ffffffff\n", std::chrono::milliseconds(1000)},
        {"\"BlockIntervalMs\"=\"20\"\n", std::chrono::milliseconds(0)},
        {"\"BlockIntervalMs\"=hex(b):14,00,00,00,00,00,00,00\n", std::chrono::milliseconds(0)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "none");
        WriteFile(std::string("Windows Registry Editor Version 5.00\n\n"
                              "[HKEY_CURRENT_USER\\SOFTWARE\\Velmora\\Orvanel]\n"
                              "\"port\"=dword:0000130c\n") +
                  (c.value ? c.value : ""));
        EXPECT_EQ(ReadBlockInterval(key), c.read);
    }
}

TEST_F(SettingsFile, KeyOperationsFollowTheRegistry) {
    uint32_t dword = 0;
    EXPECT_EQ(key.OpenKey(SettingsRoot::CurrentUser, "SOFTWARE\\Velmora\\Orvanel"), kSettingsNotFound);
    EXPECT_EQ(key.CreateKey(SettingsRoot::CurrentUser, "SOFTWARE\\Velmora\\Orvanel"), kSettingsOk);
    EXPECT_EQ(key.SetQword("busId", 5), kSettingsOk);
    EXPECT_EQ(key.QueryDword("busId", dword), kSettingsInvalidData);
    EXPECT_EQ(key.QueryDword("port", dword), kSettingsNotFound);
    // A failed open leaves the key held before.
    EXPECT_EQ(key.OpenKey(SettingsRoot::CurrentUser, "SOFTWARE\\Other"), kSettingsNotFound);
    uint64_t qword = 0;
    EXPECT_EQ(key.QueryQword("busId", qword), kSettingsOk);
    EXPECT_EQ(qword, 5u);
    // A parent of a key that exists exists too.
    EXPECT_EQ(key.OpenKey(SettingsRoot::CurrentUser, "SOFTWARE\\Velmora"), kSettingsOk);
    EXPECT_EQ(key.CloseKey(), kSettingsOk);
    EXPECT_EQ(key.QueryQword("busId", qword), kSettingsNotFound);
}

TEST_F(SettingsFile, HandWrittenExportIsReadAndItsOtherContentKept) {
    const std::string text =
        "Windows Registry Editor Version 5.00\r\n\r\n"
        "[HKEY_CURRENT_USER\\Software\\velmora\\ORVANEL]\r\n"
        "\"Port\"=DWORD:0000130C\r\n"
        "\"localAddr\"=dword:0100007f\r\n"
        "\"busId\"=hex(b):05,00,D6,FD,\\\r\n  6c,65,56,00\r\n"
        "\"Comment\"=\"kept \\\"as is\\\"\"\r\n\r\n"
        "[HKEY_CURRENT_USER\\SOFTWARE\\Other Vendor]\r\n"
        "\"Blob\"=hex:01,02,03\r\n";
    // The same export as a registry editor writes it: UTF-16LE with its byte-order mark.
    std::string utf16 = "\xFF\xFE";
    for (char c : text) utf16 += std::string{c, '\0'};
    for (const std::string& file : {text, utf16}) {
        WriteFile(file);
        const auto active = ReadActive();
        EXPECT_EQ(active.port, 4876);
        EXPECT_EQ(active.localAddr, platform::Ipv4FromOctets(127, 0, 0, 1));
        EXPECT_EQ(active.busId, 0x0056656CFDD60005u);
    }
    WriteBusNumber(key, 1, AnyActiveBridge);
    // Lines kept as they were stay as they were, and every line, the new one and the key
    // lines included, ends in CRLF as the export's own lines do.
    EXPECT_EQ(FileText(),
              "Windows Registry Editor Version 5.00\r\n\r\n"
              "[HKEY_CURRENT_USER\\Software\\velmora\\ORVANEL]\r\n"
              "\"Port\"=DWORD:0000130C\r\n"
              "\"localAddr\"=dword:0100007f\r\n"
              "\"busId\"=hex(b):05,00,D6,FD,\\\r\n  6c,65,56,00\r\n"
              "\"Comment\"=\"kept \\\"as is\\\"\"\r\n"
              "\"busNum\"=hex(b):01,00,00,00,00,00,00,00\r\n\r\n"
              "[HKEY_CURRENT_USER\\SOFTWARE\\Other Vendor]\r\n"
              "\"Blob\"=hex:01,02,03\r\n\r\n");
    EXPECT_EQ(ReadActive().busId, 0x0056656CFDD60005u);
}

struct LineEndCase {
    const char* name;
    std::string before;
    std::string after;  // the whole file after "busNum" was written
};

// Test lists show a case by its name.
void PrintTo(const LineEndCase& c, std::ostream* out) { *out << c.name; }

class LineEnds : public SettingsFile, public testing::WithParamInterface<LineEndCase> {};

// Every line of a rewritten file ends as the file's first line does, so that a strict reader
// never finds a stray CR in a value.
TEST_P(LineEnds, EveryLineOfARewriteEndsAsTheFileDoes) {
    WriteFile(GetParam().before);
    WriteBusNumber(key, 1, AnyActiveBridge);
    EXPECT_EQ(FileText(), GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(
    Files, LineEnds,
    testing::Values(
        LineEndCase{"OwnLfFileStaysAsItIs",
                    "Windows Registry Editor Version 5.00\n\n"
                    "[HKEY_CURRENT_USER\\SOFTWARE\\Velmora\\Orvanel]\n\"port\"=dword:0000130c\n\n",
                    "Windows Registry Editor Version 5.00\n\n"
                    "[HKEY_CURRENT_USER\\SOFTWARE\\Velmora\\Orvanel]\n\"port\"=dword:0000130c\n"
                    "\"busNum\"=hex(b):01,00,00,00,00,00,00,00\n\n"},
        // What an earlier rewrite of an export left: its own lines in LF among CRLF ones.
        LineEndCase{"MixedAfterAnEarlierRewriteBecomesCrlf",
                    "Windows Registry Editor Version 5.00\r\n\n"
                    "[HKEY_CURRENT_USER\\SOFTWARE\\Velmora\\Orvanel]\n\"port\"=dword:0000130c\r\n"
                    "\"x\"=\"a\\\\\r\r\n\n",
                    "Windows Registry Editor Version 5.00\r\n\r\n"
                    "[HKEY_CURRENT_USER\\SOFTWARE\\Velmora\\Orvanel]\r\n\"port\"=dword:0000130c\r\n"
                    "\"x\"=\"a\\\\\r\r\n"
                    "\"busNum\"=hex(b):01,00,00,00,00,00,00,00\r\n\r\n"},
        LineEndCase{"CrlfWithoutAFinalLineEnd",
                    "Windows Registry Editor Version 5.00\r\n\r\n"
                    "[HKEY_CURRENT_USER\\SOFTWARE\\Velmora\\Orvanel]\r\n\"port\"=dword:0000130c",
                    "Windows Registry Editor Version 5.00\r\n\r\n"
                    "[HKEY_CURRENT_USER\\SOFTWARE\\Velmora\\Orvanel]\r\n\"port\"=dword:0000130c\r\n"
                    "\"busNum\"=hex(b):01,00,00,00,00,00,00,00\r\n\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

struct DamagedCase {
    const char* name;
    std::string content;
    bool keptAside;       // the original is kept as .damaged before the next write
    std::string written;  // the whole file after "busNum" was written
};

// Test lists show a case by its name.
void PrintTo(const DamagedCase& c, std::ostream* out) { *out << c.name; }

class DamagedFiles : public SettingsFile, public testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedFiles, ReadAsDefaultsAndLoseNothingReadable) {
    WriteFile(GetParam().content);
    const auto active = ReadActive();
    EXPECT_EQ(active.localAddr, 0u);
    WriteBusNumber(key, 9, AnyActiveBridge);
    EXPECT_EQ(ReadActive().port, active.port);
    EXPECT_NE(FileText().find("\"busNum\"=hex(b):09,00,00,00,00,00,00,00"), std::string::npos);
    if (GetParam().keptAside) {
        std::ifstream aside(path + ".damaged", std::ios::binary);
        std::stringstream text;
        text << aside.rdbuf();
        EXPECT_EQ(text.str(), GetParam().content);
    }
    EXPECT_EQ(FileText(), GetParam().written);
}

const std::string kOrvanelKeyLine = "[HKEY_CURRENT_USER\\SOFTWARE\\Velmora\\Orvanel]\n";
const std::string kBusNumNine = "\"busNum\"=hex(b):09,00,00,00,00,00,00,00\n";

INSTANTIATE_TEST_SUITE_P(
    Files, DamagedFiles,
    testing::Values(
        DamagedCase{"Truncated",
                    "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\SOFTWARE\\Velmora\\"
                    "Orvanel]\n\"port\"=dword:0000130c\n\"localAddr\"=dwo",
                    false,
                    "Windows Registry Editor Version 5.00\n\n" + kOrvanelKeyLine +
                        "\"port\"=dword:0000130c\n\"localAddr\"=dwo\n" + kBusNumNine + "\n"},
        DamagedCase{"WrongTypes",
                    "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\SOFTWARE\\Velmora\\"
                    "Orvanel]\n\"port\"=dword:0000130c\n\"localAddr\"=hex(b):01,00,00,7f\n"
                    "\"busId\"=\"text\"\n",
                    false,
                    "Windows Registry Editor Version 5.00\n\n" + kOrvanelKeyLine +
                        "\"port\"=dword:0000130c\n\"localAddr\"=hex(b):01,00,00,7f\n"
                        "\"busId\"=\"text\"\n" + kBusNumNine + "\n"},
        // Not an export: the new file starts clean beside the copy.
        DamagedCase{"Garbage", std::string("\x7f" "ELF\0\x01\x02[x]\n\"port\"\n", 17), true,
                    "Windows Registry Editor Version 5.00\n\n" + kOrvanelKeyLine + kBusNumNine + "\n"},
        DamagedCase{"NoHeader", "[HKEY_CURRENT_USER\\SOFTWARE\\Velmora\\Orvanel]\n\"port\"=dword:1\n",
                    true,
                    "Windows Registry Editor Version 5.00\n\n" + kOrvanelKeyLine +
                        "\"port\"=dword:1\n" + kBusNumNine + "\n"},
        // Not an export either, but its key and value were read, so they stay; the junk goes.
        DamagedCase{"JunkAroundAKey",
                    "junk before the key\n\"name\"=\"before any key\"\n"
                    "[HKEY_CURRENT_USER\\SOFTWARE\\Velmora\\Orvanel]\n\"port\"=dword:1\nmore junk\n",
                    true,
                    "Windows Registry Editor Version 5.00\n\n" + kOrvanelKeyLine +
                        "\"port\"=dword:1\n" + kBusNumNine + "\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsFile, AStrayBackslashDoesNotSwallowTheNextKey) {
    WriteFile("Windows Registry Editor Version 5.00\n\njunk\\\\\n\n"
              "[HKEY_CURRENT_USER\\SOFTWARE\\Velmora\\Orvanel]\n\"port\"=dword:0000130c\n");
    EXPECT_EQ(ReadActive().port, 4876);
    WriteBusNumber(key, 1, AnyActiveBridge);
    EXPECT_EQ(ReadActive().port, 4876);
    EXPECT_NE(FileText().find("junk\\\\\n"), std::string::npos);
}

TEST_F(SettingsFile, AFolderWhereTheFileShouldBeReadsAsMissingAndTakesNoWrite) {
    fs::create_directories(path);
    EXPECT_EQ(ReadActive().port, 0);
    WriteLoopbackOnly(key);
    EXPECT_TRUE(fs::is_directory(path));
    EXPECT_EQ(ReadActive().port, 0);
}

}  // namespace
}  // namespace orvanel
