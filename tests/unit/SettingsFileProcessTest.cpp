#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/Ipv4.h"
#include "settings/RegistryExport.h"
#include "unit/SettingsFileFixture.h"

// The settings file's Linux side: its mode, other users, and other processes writing it.

namespace orvanel {
namespace {

namespace fs = std::filesystem;

TEST_F(SettingsFile, OnlyItsUserMayReadOrWriteIt) {
    WriteActiveBridge(key, {4876, platform::Ipv4FromOctets(127, 0, 0, 1), 0x0056656CFDD60005});
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

struct ForbiddenCase {
    const char* name;
    mode_t mode;          // of the file, which the user owns
    const char* failure;  // the store's words for a change refused, up to the file's path
};

// Test lists show a case by its name.
void PrintTo(const ForbiddenCase& c, std::ostream* out) { *out << c.name; }

class ForbiddenFiles : public SettingsFile, public testing::WithParamInterface<ForbiddenCase> {};

// A file that cannot be read reads as missing, and one that cannot be written as well: in
// neither is a key created, and the file stays as it was; a change refused says which file
// and why. Root may read and write any file, so the store runs in a child process as another
// user.
TEST_P(ForbiddenFiles, CountAsMissingAndAreNotChanged) {
    if (geteuid() != 0) GTEST_SKIP() << "handing the file to another user needs root";
    WriteFile(kActiveExport);
    constexpr uid_t kNobody = 65534;
    ASSERT_EQ(chown(folder.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chown((folder + "/Velmora").c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chmod(path.c_str(), GetParam().mode), 0);
    const pid_t child = fork();
    if (child == 0) {
        if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(2);
        RegistryFile childStore(path);
        SettingsKey childKey(childStore);
        ActiveBridgeSettings settings;
        ReadActiveBridge(childKey, settings);
        const int created = childKey.CreateKey(SettingsRoot::CurrentUser, "SOFTWARE\\Velmora\\Orvanel");
        childKey.CloseKey();
        const auto failure = WriteLoopbackOnly(childKey);
        if (failure != GetParam().failure + (" " + path) + ": Permission denied") _exit(3);
        _exit(settings.port == 0 && settings.busId == 0 && created == kSettingsAccessDenied ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(FileText(), kActiveExport);
}

INSTANTIATE_TEST_SUITE_P(Files, ForbiddenFiles,
                         testing::Values(ForbiddenCase{"ReadOnly", 0400, "Cannot write"},
                                         ForbiddenCase{"WriteOnly", 0200, "Cannot read"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsFile, TwoProcessesWritingAtOnceLoseNothing) {
    constexpr int kWrites = 300;
    std::vector<pid_t> children;
    for (const char* name : {"first", "second"}) {
        const pid_t child = fork();
        if (child == 0) {
            RegistryFile childStore(path);
            SettingsKey childKey(childStore);
            for (int i = 1; i <= kWrites; ++i) {
                childKey.CreateKey(SettingsRoot::CurrentUser, "SOFTWARE\\Velmora\\Orvanel");
                childKey.SetDword(name, static_cast<uint32_t>(i));
                childKey.CloseKey();
            }
            _exit(0);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    ASSERT_EQ(key.OpenKey(SettingsRoot::CurrentUser, "SOFTWARE\\Velmora\\Orvanel"), kSettingsOk);
    for (const char* name : {"first", "second"}) {
        uint32_t value = 0;
        EXPECT_EQ(key.QueryDword(name, value), kSettingsOk);
        EXPECT_EQ(value, static_cast<uint32_t>(kWrites)) << name;
    }
}

// The active-bridge values as one reading of the whole file finds them, as another program
// reads them at one moment.
std::vector<std::optional<std::string>> ActiveValuesIn(const std::string& text) {
    const RegistryExport file = RegistryExport::Parse(text);
    std::vector<std::optional<std::string>> values;
    for (const char* name : {"port", "localAddr", "busId"})
        values.push_back(file.ValueData("HKEY_CURRENT_USER\\SOFTWARE\\Velmora\\Orvanel", name));
    return values;
}

std::vector<std::optional<std::string>> ActiveValuesOf(const ActiveBridgeSettings& bridge) {
    return {DwordData(static_cast<uint32_t>(bridge.port)), DwordData(bridge.localAddr),
            QwordData(bridge.busId)};
}

// "Set as active" in two programs at once, over and over: the file, read at any moment while
// they write and once they are done, holds the three values of one bridge, never a mix.
TEST_F(SettingsFile, TwoProcessesSettingTheActiveBridgeAtOnceNeverLeaveAMix) {
    const ActiveBridgeSettings bridges[] = {
        {4876, platform::Ipv4FromOctets(198, 51, 100, 1), 0x0056656CFDD60005},
        {4876, platform::Ipv4FromOctets(203, 0, 113, 1), 0x0056656C6D6F7263}};
    const auto isOneBridge = [&bridges](const std::string& text) {
        const auto values = ActiveValuesIn(text);
        return values == ActiveValuesOf(bridges[0]) || values == ActiveValuesOf(bridges[1]);
    };
    WriteActiveBridge(key, bridges[0]);
    constexpr int kWrites = 100;
    std::vector<pid_t> running;
    for (const ActiveBridgeSettings& bridge : bridges) {
        const pid_t child = fork();
        if (child == 0) {
            RegistryFile childStore(path);
            SettingsKey childKey(childStore);
            for (int i = 0; i < kWrites; ++i) WriteActiveBridge(childKey, bridge);
            _exit(0);
        }
        running.push_back(child);
    }
    int mixed = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int read = 0; read < 1'000'000 && !running.empty(); ++read) {
        if (!isOneBridge(FileText())) ++mixed;
        std::erase_if(running, [](pid_t child) {
            int status = 0;
            if (waitpid(child, &status, WNOHANG) != child) return false;
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            return true;
        });
        if (std::chrono::steady_clock::now() > deadline) break;
    }
    ASSERT_TRUE(running.empty()) << "the writers did not end in time";
    EXPECT_EQ(mixed, 0);
    EXPECT_TRUE(isOneBridge(FileText())) << FileText();
}

}  // namespace
}  // namespace orvanel
