#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/NetLab.h"
#include "support/SimulatedBridges.h"
#include "support/SpawnedProcess.h"
#include "support/TemporaryFolder.h"

namespace orvanel {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::SpawnedProcess;

constexpr const char* kAutomaticMac = "00-50-C2-00-00-21";
constexpr const char* kManualMac = "00-50-C2-00-00-22";
constexpr const char* kSilentMac = "00-50-C2-00-00-23";
constexpr size_t kImageSize = 29000;  // 57 blocks

// The PC running orvanelctl; one link to the simulated bridges (198.51.100.0/24) and one to
// the host where a bridge's boot loader runs with no address of its own (the PC's end is
// 203.0.113.1).
class UpgradeCommand : public testing::Test {
protected:
    UpgradeCommand() {
        const std::string bridgesDevice =
            lab.Link(pc, "198.51.100.1/24", bridgesHost, "198.51.100.2/24").second;
        for (const char* address : {"198.51.100.3/24", "198.51.100.4/24"})
            bridgesHost.Ip("addr add " + std::string(address) + " dev " + bridgesDevice);
        std::tie(pcBootDevice, bootDevice) = lab.Link(pc, "203.0.113.1/24", bootHost, "");
        lab.WaitForCarriers();
        std::mt19937 random(7);
        std::vector<uint8_t> bytes(kImageSize);
        for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
        image = folder.Write("firmware.kbf", bytes);
    }

    // orvanelctl with its settings in the test's folder, its events as JSON lines.
    std::unique_ptr<SpawnedProcess> Orvanelctl(const std::vector<std::string>& arguments) {
        std::vector<std::string> command = {"env", "XDG_CONFIG_HOME=" + folder.path(), ORVANELCTL};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return std::make_unique<SpawnedProcess>(pc, command);
    }
    std::string BootLoaderItems(const std::string& mac) const {
        return "device=" + bootDevice + ",image=" + image + ",mac=" + mac;
    }
    // The next event of this kind, passing over the others.
    static json NextEvent(SpawnedProcess& program, const std::string& kind,
                          std::chrono::milliseconds bound = 15s) {
        const std::string line = program.WaitForLine("{\"event\":\"" + kind + "\"", bound);
        return line.empty() ? json() : json::parse(line);
    }

    // Runs it to its end: its standard output's lines; exitStatus its status.
    std::vector<std::string> Output(SpawnedProcess& program) {
        while (!program.WaitForLine("", 30s).empty()) {
        }
        exitStatus = program.WaitForExit();
        return program.lines();
    }

    test::NetLab lab;
    test::NetNamespace& pc = lab.AddHost();
    test::NetNamespace& bridgesHost = lab.AddHost();
    test::NetNamespace& bootHost = lab.AddHost();
    std::string pcBootDevice;
    std::string bootDevice;
    test::TemporaryFolder folder;
    std::optional<int> exitStatus;
    std::string image;
};

// Three bridges in one command: firmware 1.03 restarts on command and comes back as 1.04;
// firmware 1.02 needs its boot loader started by hand, which the user does once told; a
// bridge that answers no query is told the same, and no boot loader ever asks. Each boot
// loader checks the image byte for byte; the summary names each bridge's end, and the exit
// status is that of a partial failure.
TEST_F(UpgradeCommand, ThreeBridgesAutomaticManualAndSilent) {
    const auto bridges = test::StartBridges(
        bridgesHost,
        {"mac=" + std::string(kAutomaticMac) +
             ",address=198.51.100.2,version=103,upgraded-version=104,loader=" + bootHost.path() +
             ":" + bootDevice + ",image=" + image,
         "mac=" + std::string(kManualMac) +
             ",address=198.51.100.3,version=102,build=12,upgraded-version=104,button,loader=" +
             bootHost.path() + ":" + bootDevice + ",image=" + image,
         "mac=" + std::string(kSilentMac) + ",address=198.51.100.4,silent"});
    const auto program = Orvanelctl({"upgrade", image, kAutomaticMac, kManualMac, kSilentMac,
                                     "--temp-ip", "203.0.113.50", "--wait", "2.5", "--json"});

    json reset = NextEvent(*program, "reset");
    EXPECT_EQ(reset["mac"], kAutomaticMac);
    EXPECT_EQ(reset["mode"], "automatic");
    EXPECT_EQ(reset["reason"], "firmware 1.03 (1)");
    EXPECT_FALSE(NextEvent(*program, "restart").is_null());
    EXPECT_FALSE(
        bridges->WaitForLine("boot " + std::string(kAutomaticMac) + " done 29000 bytes", 15s)
            .empty());
    json result = NextEvent(*program, "result");
    EXPECT_EQ(result["mac"], kAutomaticMac);
    EXPECT_EQ(result["text"], "Done: firmware 1.04 (1)");

    reset = NextEvent(*program, "reset");
    EXPECT_EQ(reset["mac"], kManualMac);
    EXPECT_EQ(reset["mode"], "manual");
    EXPECT_EQ(reset["reason"], "firmware 1.02 (12)");
    const json instruction = NextEvent(*program, "instruction");
    EXPECT_EQ(instruction["text"],
              "Click the Load button below. Then press and hold the button on the "
              "CAN-Ethernet Bridge whilst cycling its power");
    bridges->Signal(SIGUSR2);  // its button held while its power is cycled
    EXPECT_FALSE(
        bridges->WaitForLine("boot " + std::string(kManualMac) + " done 29000 bytes", 15s)
            .empty());
    result = NextEvent(*program, "result");
    EXPECT_EQ(result["mac"], kManualMac);
    EXPECT_EQ(result["text"], "Done: firmware 1.04 (12)");

    reset = NextEvent(*program, "reset");
    EXPECT_EQ(reset["mac"], kSilentMac);
    EXPECT_EQ(reset["reason"], "firmware version not read");
    EXPECT_FALSE(NextEvent(*program, "instruction").is_null());
    result = NextEvent(*program, "result");
    EXPECT_EQ(result["upgraded"], false);
    EXPECT_EQ(result["text"], "no boot loader answered within 2.5 s");

    const json summary = NextEvent(*program, "summary");
    EXPECT_EQ(summary["upgraded"], 2);
    EXPECT_EQ(summary["failed"], 1);
    ASSERT_EQ(summary["bridges"].size(), 3u);
    EXPECT_EQ(
        summary["bridges"][0],
        json({{"mac", kAutomaticMac}, {"upgraded", true}, {"text", "Done: firmware 1.04 (1)"}}));
    EXPECT_EQ(summary["bridges"][1]["upgraded"], true);
    EXPECT_EQ(summary["bridges"][2]["upgraded"], false);
    EXPECT_EQ(program->WaitForExit(), 1);
    // Only the bridge whose firmware restarts on command was sent the restart command.
    for (const auto& line : bridges->lines()) {
        EXPECT_FALSE(line.starts_with("reset " + std::string(kManualMac))) << line;
        EXPECT_FALSE(line.starts_with("reset " + std::string(kSilentMac))) << line;
    }
}

// One bridge whose firmware restarts on command, upgraded without --json, its standard error
// joined to its standard output: through a shell (not a terminal) or through script (a
// terminal). The progress reads as the loader window's statuses, one a line or redrawn in
// place with a bar; the summary follows.
class UpgradeShown : public UpgradeCommand {
protected:
    std::vector<std::string> Upgrade(const std::string& runner) {
        const auto bridges = test::StartBridges(
            bridgesHost, {"mac=" + std::string(kAutomaticMac) +
                          ",address=198.51.100.2,version=103,upgraded-version=104,loader=" +
                          bootHost.path() + ":" + bootDevice + ",image=" + image});
        const std::string command = "env XDG_CONFIG_HOME=" + folder.path() +
                                    " " ORVANELCTL " upgrade " + image + " " + kAutomaticMac +
                                    " --temp-ip 203.0.113.50 2>&1";
        const auto program = std::make_unique<SpawnedProcess>(
            pc, runner == "script"
                    ? std::vector<std::string>{"script", "-qec", command, "/dev/null"}
                    : std::vector<std::string>{"sh", "-c", command});
        std::vector<std::string> lines = Output(*program);
        for (std::string& line : lines)  // a terminal ends its lines with a carriage return
            if (line.ends_with('\r')) line.pop_back();
        return lines;
    }
};

TEST_F(UpgradeShown, ElsewhereAsLines) {
    const std::string prefix = std::string(kAutomaticMac) + ": ";
    std::vector<std::string> expected = {prefix + "upgrading",
                                         prefix + "firmware 1.03 (1): automatic reset",
                                         prefix + "Waiting for Bridge...",
                                         prefix + "restart command sent",
                                         prefix + "Waiting for RRQ...",
                                         prefix + "Release bridge button..."};
    const std::vector<std::string> lines = Upgrade("sh");
    ASSERT_GE(lines.size(), expected.size() + 4) << testing::PrintToString(lines);
    EXPECT_EQ(std::vector(lines.begin(), lines.begin() + expected.size()), expected);
    // Then the blocks' statuses, as many as the ticks saw, and the end.
    for (size_t i = expected.size(); i + 4 < lines.size(); ++i)
        EXPECT_TRUE(lines[i].starts_with(prefix + "Loading, block ")) << lines[i];
    EXPECT_EQ(std::vector(lines.end() - 4, lines.end()),
              (std::vector<std::string>{
                  prefix + "Done", prefix + "Done: firmware 1.04 (1)",
                  std::string(kAutomaticMac) + "  upgraded  Done: firmware 1.04 (1)",
                  "1 of 1 bridges upgraded"}));
    EXPECT_EQ(exitStatus, 0);
}

TEST_F(UpgradeShown, OnATerminalWithABar) {
    const std::vector<std::string> lines = Upgrade("script");
    ASSERT_GE(lines.size(), 3u) << testing::PrintToString(lines);
    // The live line, as last drawn: the full bar and "Done".
    const std::string live = lines[lines.size() - 4];
    EXPECT_TRUE(live.ends_with("\r\033[K" + std::string(kAutomaticMac) + ": [" +
                               std::string(30, '#') + "] 57/57 Done"))
        << testing::PrintToString(live);
    EXPECT_EQ(std::vector(lines.end() - 3, lines.end()),
              (std::vector<std::string>{
                  std::string(kAutomaticMac) + ": Done: firmware 1.04 (1)",
                  std::string(kAutomaticMac) + "  upgraded  Done: firmware 1.04 (1)",
                  "1 of 1 bridges upgraded"}));
    EXPECT_EQ(exitStatus, 0);
}

// Without --json the summary is plain lines on standard output. A bridge that is not heard is
// not sent anything, and when no bridge was heard the exit status says so.
TEST_F(UpgradeCommand, ABridgeThatIsNotHeard) {
    const auto bridges =
        test::StartBridges(bridgesHost, {"mac=00-50-C2-00-00-31,address=198.51.100.2"});
    const auto program =
        Orvanelctl({"upgrade", image, "00-50-C2-00-00-29", "--temp-ip", "203.0.113.50"});
    EXPECT_EQ(
        Output(*program),
        (std::vector<std::string>{"00-50-C2-00-00-29  failed    no bridge 00-50-C2-00-00-29 heard",
                                  "0 of 1 bridges upgraded"}));
    EXPECT_EQ(exitStatus, 3);
}

// A temporary address outside the PC's subnets could not reach the server: the window asks
// about it, the command refuses it before it sends the bridge anything.
TEST_F(UpgradeCommand, ATemporaryAddressOutsideThePcsSubnetsIsRefused) {
    pc.Ip("addr flush dev " + pcBootDevice);
    const auto bridges = test::StartBridges(
        bridgesHost, {"mac=" + std::string(kAutomaticMac) + ",address=198.51.100.2"});
    const auto program =
        Orvanelctl({"upgrade", image, kAutomaticMac, "--temp-ip", "203.0.113.50", "--json"});
    const json result = NextEvent(*program, "result");
    EXPECT_EQ(result["text"], "Chosen static IP address will not be reachable on this PC.");
    EXPECT_EQ(program->WaitForExit(), 1);
    for (const auto& line : bridges->lines()) EXPECT_FALSE(line.starts_with("reset")) << line;
}

// Run as a user without the right to port 67, the command stops at the first bridge and says
// why, with its own exit status.
TEST_F(UpgradeCommand, WithoutTheRightToPort67) {
    ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);  // the image, readable to that user
    const auto bridges = test::StartBridges(
        bridgesHost, {"mac=" + std::string(kAutomaticMac) + ",address=198.51.100.2"});
    const auto program = std::make_unique<SpawnedProcess>(
        pc, std::vector<std::string>{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                     "--inh-caps=-all", "env", "XDG_CONFIG_HOME=" + folder.path(),
                                     ORVANELCTL, "upgrade", image, kAutomaticMac,
                                     "00-50-C2-00-00-29", "--manual", "--temp-ip", "203.0.113.50"});
    EXPECT_EQ(Output(*program), (std::vector<std::string>{
                                    std::string(kAutomaticMac) + "  failed    No right to port 67",
                                    "0 of 1 bridges upgraded"}));
    EXPECT_EQ(exitStatus, 4);
}

// A bridge that comes back with the very firmware it ran before was not upgraded: the
// command says so and fails, unless --allow-same asks for the same firmware again.
struct SameFirmwareCase {
    const char* name;
    std::vector<std::string> options;
    bool upgraded;
    int status;
};

void PrintTo(const SameFirmwareCase& c, std::ostream* out) {
    *out << c.name;
}

class SameFirmware : public UpgradeCommand, public testing::WithParamInterface<SameFirmwareCase> {};

TEST_P(SameFirmware, IsAFailureUnlessAllowed) {
    const auto bridges = test::StartBridges(
        bridgesHost, {"mac=" + std::string(kAutomaticMac) +
                      ",address=198.51.100.2,version=103,build=815,loader=" + bootHost.path() +
                      ":" + bootDevice + ",image=" + image});
    std::vector<std::string> arguments = {"upgrade", image, kAutomaticMac, "--temp-ip",
                                          "203.0.113.50", "--json"};
    arguments.insert(arguments.end(), GetParam().options.begin(), GetParam().options.end());
    const auto program = Orvanelctl(arguments);
    const json result = NextEvent(*program, "result", 30s);
    EXPECT_EQ(result["upgraded"], GetParam().upgraded);
    EXPECT_EQ(result["text"], "Done: firmware 1.03 (815), unchanged");
    EXPECT_EQ(program->WaitForExit(), GetParam().status);
    EXPECT_TRUE(bridges->HasLogged("boot " + std::string(kAutomaticMac) + " done 29000 bytes"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SameFirmware,
    testing::Values(SameFirmwareCase{"Refused", {}, false, 1},
                    SameFirmwareCase{"AllowedWithAllowSame", {"--allow-same"}, true, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The chosen bridge restarts but its boot loader never asks; another device's boot loader on
// the link asks all the while. It gets no answer and no image, --verbose names it, and the
// chosen bridge, back with its old firmware, is not called upgraded.
TEST_F(UpgradeCommand, AnotherDevicesBootLoaderIsNotServed) {
    const auto bridges = test::StartBridges(
        bridgesHost, {"mac=" + std::string(kAutomaticMac) + ",address=198.51.100.2,version=103"});
    SpawnedProcess other(bootHost, {BRIDGE_SIMULATOR, "--boot-loader",
                                    BootLoaderItems("00-50-C2-00-00-99") + ",timeout=20000"});
    // Its standard error, the trace, joined to its standard output.
    SpawnedProcess program(pc, {"sh", "-c",
                                "env XDG_CONFIG_HOME=" + folder.path() + " " ORVANELCTL
                                " upgrade " + image + " " + kAutomaticMac +
                                " --temp-ip 203.0.113.50 --wait 3 --verbose 2>&1"});
    const std::vector<std::string> lines = Output(program);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(std::vector(lines.end() - 2, lines.end()),
              (std::vector<std::string>{
                  std::string(kAutomaticMac) + "  failed    no boot loader answered within 3 s",
                  "0 of 1 bridges upgraded"}));
    EXPECT_EQ(exitStatus, 1);
    EXPECT_NE(std::ranges::find(lines, "orvanelctl: passed over the boot loader of "
                                       "00-50-C2-00-00-99, which is not " +
                                           std::string(kAutomaticMac)),
              lines.end());
    EXPECT_TRUE(bridges->HasLogged("reset " + std::string(kAutomaticMac)));
    EXPECT_FALSE(other.HasLogged("boot 00-50-C2-00-00-99 offer", 10ms));
}

// While another server holds port 67 (here a second orvanelctl upgrade that waits for a
// bridge restarted by hand), the command cannot serve a boot loader: it says why, with its
// own exit status, and sends no bridge into its boot loader, the first nor the next.
TEST_F(UpgradeCommand, WithPort67HeldNoBridgeIsRestarted) {
    const auto bridges = test::StartBridges(
        bridgesHost,
        {"mac=" + std::string(kAutomaticMac) + ",address=198.51.100.2,version=103",
         "mac=" + std::string(kManualMac) + ",address=198.51.100.3,version=104"});
    const auto first = Orvanelctl({"upgrade", image, "00-50-C2-00-00-29", "--manual", "--temp-ip",
                                   "203.0.113.50", "--wait", "30", "--json"});
    ASSERT_FALSE(NextEvent(*first, "instruction").is_null());  // its server runs
    const auto second =
        Orvanelctl({"upgrade", image, kAutomaticMac, kManualMac, "--temp-ip", "203.0.113.50"});
    EXPECT_EQ(Output(*second),
              (std::vector<std::string>{std::string(kAutomaticMac) + "  failed    Port 67 in use",
                                        "0 of 1 bridges upgraded"}));
    EXPECT_EQ(exitStatus, 4);
    bridges->Signal(SIGUSR1);  // the bridges log, so that the lines below are all there
    ASSERT_TRUE(bridges->HasLogged("sent " + std::string(kManualMac)));
    for (const auto& line : bridges->lines()) EXPECT_FALSE(line.starts_with("reset")) << line;
}

// The settings' pace holds for the command as for the window, and a pace too long to wait for
// is taken as the longest one, a second a block: an image of three blocks then still ends, its
// blocks 2 and 3 each a second or so after the one before.
TEST_F(UpgradeCommand, ThePaceOfTheSettingsHoldsAndIsBounded) {
    std::filesystem::create_directories(folder.path() + "/Velmora");
    const std::string settings = "Windows Registry Editor Version 5.00\r\n\r\n"
                                 "[HKEY_CURRENT_USER\\SOFTWARE\\Velmora\\Orvanel]\r\n"
                                 "\"BlockIntervalMs\"=dword:ffffffff\r\n";
    folder.Write("Velmora/Orvanel.reg", std::vector<uint8_t>(settings.begin(), settings.end()));
    const std::string small = folder.Write("small.kbf", std::vector<uint8_t>(1100, 0x5A));
    const auto bridges = test::StartBridges(
        bridgesHost, {"mac=" + std::string(kAutomaticMac) +
                      ",address=198.51.100.2,version=103,upgraded-version=104,loader=" +
                      bootHost.path() + ":" + bootDevice + ",image=" + small});
    const auto program =
        Orvanelctl({"upgrade", small, kAutomaticMac, "--temp-ip", "203.0.113.50", "--json"});
    ASSERT_FALSE(program->WaitForLine("{\"event\":\"status\",\"mac\":\"" +
                                      std::string(kAutomaticMac) +
                                      "\",\"text\":\"Release bridge button...\"}", 30s)
                     .empty());
    const auto firstBlock = std::chrono::steady_clock::now();
    ASSERT_FALSE(program->WaitForLine("{\"event\":\"status\",\"mac\":\"" +
                                      std::string(kAutomaticMac) + "\",\"text\":\"Done\"}", 30s)
                     .empty());
    EXPECT_GE(std::chrono::steady_clock::now() - firstBlock, 1900ms);
    EXPECT_EQ(program->WaitForExit(), 0);
    EXPECT_TRUE(bridges->HasLogged("boot " + std::string(kAutomaticMac) + " done 1100 bytes"));
}

// An image file's name may hold bytes that are not UTF-8 (here a Latin-1 one): JSON carries
// them with U+FFFD in their place. The file goes once the bridge's turn has begun, while the
// bridge not heard is waited for, so the server cannot open it and names it.
TEST_F(UpgradeCommand, AFileNameThatIsNotUtf8IsReplacedInJson) {
    const std::string latin1 = folder.Write("caf\xE9.kbf", std::vector<uint8_t>(kImageSize));
    const auto program = Orvanelctl({"upgrade", latin1, "00-50-C2-00-00-29", "--manual",
                                     "--temp-ip", "203.0.113.50", "--json"});
    ASSERT_FALSE(NextEvent(*program, "bridge").is_null());
    ASSERT_EQ(unlink(latin1.c_str()), 0);
    const json result = NextEvent(*program, "result");
    EXPECT_EQ(result["text"], "Cannot open caf\xEF\xBF\xBD.kbf");
    EXPECT_EQ(program->WaitForExit(), 1);
}

struct RefusedCase {
    const char* name;
    std::vector<std::string> arguments;  // after "upgrade"; IMAGE stands for the test's image
};

void PrintTo(const RefusedCase& c, std::ostream* out) {
    *out << c.name;
}

class RefusedCommandLines : public UpgradeCommand,
                            public testing::WithParamInterface<RefusedCase> {};

// Refused before the network is touched: status 2, and nothing on standard output.
TEST_P(RefusedCommandLines, EndWithStatus2AndPrintNothing) {
    std::vector<std::string> arguments = {"upgrade"};
    for (const std::string& argument : GetParam().arguments)
        arguments.push_back(argument == "IMAGE" ? image : argument);
    const auto program = Orvanelctl(arguments);
    EXPECT_EQ(Output(*program), std::vector<std::string>{});
    EXPECT_EQ(exitStatus, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedCommandLines,
    testing::Values(RefusedCase{"NoOperands", {}}, RefusedCase{"NoMac", {"IMAGE"}},
                    RefusedCase{"NotAMac", {"IMAGE", "00-50-C2-00-00"}},
                    RefusedCase{"OneOfTheMacsIsNot", {"IMAGE", kAutomaticMac, "bridge"}},
                    RefusedCase{"NotAnAddress", {"IMAGE", kAutomaticMac, "--temp-ip", "203.0.113"}},
                    RefusedCase{"NegativeWait", {"IMAGE", kAutomaticMac, "--wait", "-1"}},
                    RefusedCase{"NoSuchImage", {"/nonexistent/firmware.kbf", kAutomaticMac}},
                    RefusedCase{"UnknownOption", {"IMAGE", kAutomaticMac, "--force"}},
                    RefusedCase{"AMacGivenTwice",
                                {"IMAGE", kAutomaticMac, kManualMac, kAutomaticMac}},
                    RefusedCase{"NoBridgeAtATime", {"IMAGE", kAutomaticMac, "--parallel", "0"}},
                    RefusedCase{"MaxFailuresNotWhole",
                                {"IMAGE", kAutomaticMac, "--max-failures", "1.5"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvanel
