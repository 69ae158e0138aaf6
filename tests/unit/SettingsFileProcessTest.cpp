#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "platform/Ipv4.h"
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
    mode_t mode;  // of the file, which the user owns
};

// Test lists show a case by its name.
void PrintTo(const ForbiddenCase& c, std::ostream* out) { *out << c.name; }

class ForbiddenFiles : public SettingsFile, public testing::WithParamInterface<ForbiddenCase> {};

// A file that cannot be read reads as missing, and one that cannot be written as well: in
// neither is a key created, and the file stays as it was. Root may read and write any file,
// so the store runs in a child process as another user.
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
        WriteLoopbackOnly(childKey);
        _exit(settings.port == 0 && settings.busId == 0 && created == kSettingsAccessDenied ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(FileText(), kActiveExport);
}

INSTANTIATE_TEST_SUITE_P(Files, ForbiddenFiles,
                         testing::Values(ForbiddenCase{"ReadOnly", 0400}, ForbiddenCase{"WriteOnly", 0200}),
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

}  // namespace
}  // namespace orvanel
