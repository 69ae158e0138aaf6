#include <signal.h>

#include <filesystem>
#include <random>

#include "cli/UpgradeBenchLab.h"
#include "cli/CliLab.h"
#include "cli/ReadmeExample.h"
#include "support/TemporaryFolder.h"

namespace orvanel::test {
namespace {

using namespace std::chrono_literals;

// The README calls the PC's network card eth0; in the test network it is va0.
std::string InTheLab(std::string line) {
    for (size_t at; (at = line.find("eth0")) != std::string::npos;) line.replace(at, 4, "va0");
    return line;
}

TEST_F(CliLab, TheReadmesExamplePrintsWhatTheReadmeShows) {
    const std::vector<ExampleStep> steps = ReadExample("orvanelctl list");
    ASSERT_GE(steps.size(), 4u);
    StartBridges({kBridgeA, kBridgeB});
    for (const ExampleStep& step : steps) {
        const CliRun run = RunShell(step.command);
        EXPECT_EQ(run.status, 0) << step.command;
        EXPECT_TRUE(run.errors.empty()) << step.command << "\n" << run.errors.front();
        std::vector<std::string> expected;
        for (const auto& line : step.output) expected.push_back(InTheLab(line));
        EXPECT_EQ(run.lines, expected) << step.command;
    }
}

// The apply example: its first command shows the file, which the test writes where the others
// run; each later command runs there, with the bridges of the first example.
TEST_F(CliLab, TheReadmesApplyExamplePrintsWhatTheReadmeShows) {
    const std::vector<ExampleStep> steps = ReadExample("cat bench.json");
    ASSERT_GE(steps.size(), 3u);
    {
        std::ofstream file(folder + "/bench.json");
        for (const std::string& line : steps[0].output) file << line << "\n";
    }
    StartBridges({kBridgeA, kBridgeB});
    for (const ExampleStep& step : steps) {
        const CliRun run = RunShell("cd " + folder + " && " + step.command);
        EXPECT_EQ(run.status, 0) << step.command;
        EXPECT_TRUE(run.errors.empty()) << step.command << "\n" << run.errors.front();
        EXPECT_EQ(run.lines, step.output) << step.command;
    }
}

// The second example upgrades two bridges, as a terminal shows it. The PC, the bridges and the
// boot loaders they start share one segment through a switch, so that the README's temporary
// address serves as it stands. The first bridge restarts on command; the second runs firmware
// 1.02, and the test plays the user who, once told, holds its button while cycling its power.
class ReadmeUpgrade : public testing::Test {
protected:
    ReadmeUpgrade() {
        NetNamespace& sw = lab.AddHost();
        const auto toPc = lab.Link(pc, "198.51.100.1/24", sw, "");
        const auto toBridges = lab.Link(bridgesHost, "198.51.100.3/24", sw, "");
        bridgesHost.Ip("addr add 198.51.100.4/24 dev " + toBridges.first);
        const auto toBootLoaders = lab.Link(bootHost, "", sw, "");
        lab.MakeSwitch(sw, {toPc.second, toBridges.second, toBootLoaders.second});
        lab.WaitForCarriers();
        bootDevice = toBootLoaders.first;
    }

    // The image the example names, in the folder the example runs in: 57 blocks.
    std::string WriteImage(const std::string& name) const {
        std::mt19937 random(11);
        std::vector<uint8_t> bytes(29000);
        for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
        return folder.Write(name, bytes);
    }

    NetLab lab;
    NetNamespace& pc = lab.AddHost();
    NetNamespace& bridgesHost = lab.AddHost();
    NetNamespace& bootHost = lab.AddHost();
    std::string bootDevice;
    TemporaryFolder folder;
};

// What a terminal shows of a line that was drawn again in place: its last drawing.
std::string AsShown(std::string line) {
    if (line.ends_with('\r')) line.pop_back();
    const size_t redrawn = line.rfind("\r\033[K");
    return redrawn == std::string::npos ? line : line.substr(redrawn + 4);
}

TEST_F(ReadmeUpgrade, TheReadmesUpgradeShowsWhatTheReadmeShows) {
    const std::vector<ExampleStep> steps = ReadExample("orvanelctl upgrade fw104.kbf");
    ASSERT_EQ(steps.size(), 1u);
    const std::string& command = steps[0].command;
    ASSERT_TRUE(command.starts_with("orvanelctl upgrade fw104.kbf ")) << command;
    const std::string image = WriteImage("fw104.kbf");
    const std::string loader = ",upgraded-version=104,upgraded-build=901,loader=" +
                               bootHost.path() + ":" + bootDevice + ",image=" + image;
    const auto bridges = StartBridges(
        bridgesHost,
        {"mac=00-50-C2-00-00-21,address=198.51.100.3,version=103,build=815" + loader,
         "mac=00-50-C2-00-00-22,address=198.51.100.4,version=102,build=12,button" + loader});

    // Through script, so that orvanelctl writes to a terminal.
    const std::string programs = std::filesystem::path(ORVANELCTL).parent_path();
    SpawnedProcess terminal(
        pc, {"script", "-qec",
             "cd " + folder.path() + " && PATH=" + programs + ":$PATH XDG_CONFIG_HOME=" +
                 folder.path() + " " + command,
             "/dev/null"});
    ASSERT_FALSE(terminal.WaitForLine("00-50-C2-00-00-22: Click the Load button", 30s).empty())
        << testing::PrintToString(terminal.lines());
    bridges->Signal(SIGUSR2);
    terminal.ReadToEnd(60s);
    EXPECT_EQ(terminal.WaitForExit(), 0);

    std::vector<std::string> shown;
    for (const std::string& line : terminal.lines()) shown.push_back(AsShown(line));
    EXPECT_EQ(shown, steps[0].output);
    for (const char* mac : {"00-50-C2-00-00-21", "00-50-C2-00-00-22"})
        EXPECT_TRUE(bridges->HasLogged("boot " + std::string(mac) + " done 29000 bytes")) << mac;
}

// The example of several bridges upgraded at once, its progress written to a log: three
// bridges of a bench that restart on command, each boot loader on a link of its own.
class ReadmeParallelUpgrade : public UpgradeBenchLab {
protected:
    ReadmeParallelUpgrade() : UpgradeBenchLab(3) {}
};

TEST_F(ReadmeParallelUpgrade, TheReadmesParallelUpgradePrintsWhatTheReadmeShows) {
    const std::vector<ExampleStep> steps = ReadExample("orvanelctl upgrade fw104.kbf 00-50-C2-00-00-21 00-50-C2-00-00-23");
    ASSERT_EQ(steps.size(), 2u);
    ASSERT_TRUE(steps[0].command.starts_with("orvanelctl upgrade fw104.kbf ")) << steps[0].command;
    const std::string image = WriteImage("fw104.kbf");
    const std::vector<std::string> macs = {"00-50-C2-00-00-21", "00-50-C2-00-00-23",
                                           "00-50-C2-00-00-24"};
    std::vector<std::string> bridges;
    for (size_t i = 0; i < macs.size(); ++i)
        bridges.push_back("mac=" + macs[i] + ",address=" + BridgeAddress(i) +
                          ",version=103,build=815,upgraded-version=104,upgraded-build=901," +
                          LoaderItems(i, image));
    const auto simulator = StartBridges(bridgesHost, bridges);

    const std::string programs = std::filesystem::path(ORVANELCTL).parent_path();
    for (const ExampleStep& step : steps) {
        SpawnedProcess shell(pc, {"sh", "-c",
                                  "cd " + folder.path() + " && PATH=" + programs +
                                      ":$PATH XDG_CONFIG_HOME=" + folder.path() + " " +
                                      step.command});
        shell.ReadToEnd(60s);
        EXPECT_EQ(shell.WaitForExit(), 0) << step.command;
        EXPECT_EQ(shell.lines(), step.output) << step.command;
    }
    for (const std::string& mac : macs)
        EXPECT_TRUE(simulator->HasLogged("boot " + mac + " done 29000 bytes")) << mac;
}

}  // namespace
}  // namespace orvanel::test
