#include <gtest/gtest.h>

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <thread>
#include <vector>

#include "platform/Utf16.h"
#include "settings/SettingsKey.h"
#include "settings/StoredSettings.h"
#include "settings/WindowsRegistry.h"

// The settings in the registry itself, as the PC's other CAN software reads them. Each test
// keeps them under a key of its own, as tests may run at once.

namespace orvanel {
namespace {

// A value as another program reads it: its type and its bytes.
struct RawValue {
    DWORD type = REG_NONE;
    uint64_t data = 0;
};

class Registry : public testing::Test {
protected:
    Registry() { RegDeleteTreeW(HKEY_CURRENT_USER, platform::Utf16(base).c_str()); }
    ~Registry() override { RegDeleteTreeW(HKEY_CURRENT_USER, platform::Utf16(base).c_str()); }

    RawValue ReadRaw(const wchar_t* name) const {
        RawValue value;
        DWORD size = sizeof value.data;
        RegGetValueW(HKEY_CURRENT_USER,
                     platform::Utf16(base + "\\SOFTWARE\\Velmora\\Orvanel").c_str(),
                     name, RRF_RT_ANY, &value.type, &value.data, &size);
        return value;
    }

    const std::string base =
        std::string("Software\\OrvanelTests\\") +
        testing::UnitTest::GetInstance()->current_test_info()->name();
    WindowsRegistry registry{base};
    SettingsKey key{registry};
};

// "Set as active" writes the three values with the registry's own types, where other software
// reads them, and reads them back.
TEST_F(Registry, TheActiveBridgeIsWrittenWithTheRegistrysTypes) {
    const ActiveBridgeSettings written{4876, 0x0164A8C0, 0x0056656CFDD60005};
    EXPECT_FALSE(WriteActiveBridge(key, written));
    EXPECT_EQ(ReadRaw(L"port").type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(ReadRaw(L"port").data, 4876u);
    EXPECT_EQ(ReadRaw(L"localAddr").type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(ReadRaw(L"localAddr").data, 0x0164A8C0u);
    EXPECT_EQ(ReadRaw(L"busId").type, static_cast<DWORD>(REG_QWORD));
    EXPECT_EQ(ReadRaw(L"busId").data, 0x0056656CFDD60005u);
    ActiveBridgeSettings read;
    ReadActiveBridge(key, read);
    EXPECT_EQ(read.port, written.port);
    EXPECT_EQ(read.localAddr, written.localAddr);
    EXPECT_EQ(read.busId, written.busId);
}

// Key operations answer as the file store does: a missing key or value, a value of the other
// width, a key created with its parents.
TEST_F(Registry, KeyOperationsAnswerAsTheFileStoreDoes) {
    uint32_t dword = 0;
    uint64_t qword = 0;
    EXPECT_EQ(key.OpenKey(SettingsRoot::CurrentUser, "SOFTWARE\\Velmora\\Orvanel"), kSettingsNotFound);
    EXPECT_EQ(key.CreateKey(SettingsRoot::CurrentUser, "SOFTWARE\\Velmora\\Orvanel"), kSettingsOk);
    EXPECT_EQ(key.SetQword("busId", 5), kSettingsOk);
    EXPECT_EQ(key.QueryDword("busId", dword), kSettingsInvalidData);
    EXPECT_EQ(key.QueryDword("port", dword), kSettingsNotFound);
    EXPECT_EQ(key.QueryQword("busId", qword), kSettingsOk);
    EXPECT_EQ(qword, 5u);
    EXPECT_EQ(key.OpenKey(SettingsRoot::CurrentUser, "SOFTWARE\\Velmora"), kSettingsOk);
    EXPECT_EQ(key.CloseKey(), kSettingsOk);
}

// Two writers at once, each its own bridge, round after round: the registry ends with one
// bridge's three values, never a mix, since each change is made under the writers' mutex.
TEST_F(Registry, TwoWritersAtOnceNeverLeaveAMix) {
    const ActiveBridgeSettings bridges[2] = {{4876, 0x0164A8C0, 0x0056656CFDD60005},
                                             {4877, 0x0264A8C0, 0x0056656C6D6F7263}};
    for (int round = 0; round < 200; ++round) {
        std::vector<std::thread> writers;
        for (const ActiveBridgeSettings& bridge : bridges)
            writers.emplace_back([this, &bridge] {
                WindowsRegistry own(base);
                SettingsKey ownKey(own);
                WriteActiveBridge(ownKey, bridge);
            });
        for (std::thread& writer : writers) writer.join();
        ActiveBridgeSettings read;
        ReadActiveBridge(key, read);
        const bool first = read.port == bridges[0].port && read.localAddr == bridges[0].localAddr &&
                           read.busId == bridges[0].busId;
        const bool second = read.port == bridges[1].port &&
                            read.localAddr == bridges[1].localAddr &&
                            read.busId == bridges[1].busId;
        ASSERT_TRUE(first || second) << "round " << round;
    }
}

}  // namespace
}  // namespace orvanel
