/*
 * Runs orvanelctl's show, activate and interfaces commands against simulated bridges and checks
 * the exit status, printed lines, JSON and error output. Text output is compared as whole lines,
 * so wording and spacing count. The activate tests also follow the settings file: what the command
 * stored is read back through the settings code, and in the read-only case the file is seeded,
 * closed to writing and compared byte for byte afterwards. Changes to the network that a test
 * needs are made before the command runs.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>

#include "cli/CliLab.h"
#include "platform/Ipv4.h"
#include "settings/RegistryFile.h"
#include "settings/StoredSettings.h"

namespace orvanel::test {
namespace {

TEST_F(CliLab, ShowPrintsTheHeartbeatsFieldsThenTheStaticAddressAndFirmwareReadFromTheBridge) {
    StartBridges({kBridgeA});
    const CliRun run = Run({"show", kMacA});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.lines, (std::vector<std::string>{
                             kMacA + "  address 198.51.100.3  interface va0 198.51.100.1  protocol "
                                     "2.00  bus 5  bit rate 250 kbps",
                             "static address 198.51.100.50 on", "firmware 1.03 (815)"}));
}

TEST_F(CliLab, ShowJsonAddsTheStaticAddressAndFirmwareToTheListsFields) {
    StartBridges({kBridgeA,
                  "mac=00-50-C2-00-00-24,address=198.51.100.6,version=99,build=70000,static=0.0.0."
                  "0,switch=0"});
    const nlohmann::json a = Run({"show", kMacA, "--json"}).Json();
    EXPECT_EQ(a["mac"], kMacA);
    EXPECT_EQ(a["bitRate"], 250);
    EXPECT_EQ(a["bus"], 5);
    EXPECT_EQ(a["staticIp"], "198.51.100.50");
    EXPECT_EQ(a["staticIpEnabled"], true);
    EXPECT_EQ(a["firmwareVersion"], "1.03");
    EXPECT_EQ(a["firmwareBuild"], 815);
    const nlohmann::json other = Run({"show", "00-50-C2-00-00-24", "--json"}).Json();
    EXPECT_EQ(other["staticIp"], "0.0.0.0");
    EXPECT_EQ(other["staticIpEnabled"], false);
    EXPECT_EQ(other["firmwareVersion"], "0.99");
    EXPECT_EQ(other["firmwareBuild"], 70000);
}

TEST_F(CliLab, ShowVerboseShowsTheQueriesSent) {
    StartBridges({kBridgeA});
    const CliRun run = Run({"show", kMacA, "--verbose"});
    EXPECT_EQ(run.status, 0);
    const auto logged = [&run](const std::string& line) {
        return std::find(run.errors.begin(), run.errors.end(), line) != run.errors.end();
    };
    // The static address query has code 17 and six bytes. Its reply, checked below, carries code
    // 57, then C6 33 64 32, which is 198, 51, 100, 50, and 01 for on.
    EXPECT_TRUE(logged("orvanelctl: sent to 198.51.100.3: id 1 data 17 00 00 00 00 00"));
    EXPECT_TRUE(logged("orvanelctl: sent to 198.51.100.3: id 1 data 16 00 00 00 00 00 00 00"));
    // The static address's reply: 0x40 + 0x17, then 198.51.100.50 and the switch.
    EXPECT_TRUE(
        logged("orvanelctl: received over connection 1: bus 0056656CFDD60005 "
               "id 1 data 57 C6 33 64 32 01 00 00"))
        << testing::PrintToString(run.errors);
}

// What "Set as active" and "Loopback only" write, read back by the window's own settings code.
class Activate : public CliLab {
protected:
    // Opens the file anew on each call, so it sees what the finished command left on disk. The
    // settings are returned by value and outlive the store and key.
    ActiveBridgeSettings Stored() {
        RegistryFile store(SettingsPath());
        SettingsKey key(store);
        ActiveBridgeSettings settings;
        ReadActiveBridge(key, settings);
        return settings;
    }
};

TEST_F(Activate, StoresTheBridgesPortInterfaceAndBusForTheWindowToMark) {
    // Two bridges run so that the list can show the mark moving to one of them and staying off the
    // other.
    StartBridges({kBridgeA, kBridgeB});
    const CliRun run = Run({"activate", kMacB});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.lines, std::vector<std::string>{
                             kMacB + "  address 198.51.100.4  interface va0 198.51.100.1"
                                     "  protocol 1.00  bus 3  bit rate 125 kbps  ACTIVE"});
    const ActiveBridgeSettings stored = Stored();
    EXPECT_EQ(stored.port, 4876);
    // The stored address is that of the PC's interface, va0, not the bridge's own 198.51.100.4.
    EXPECT_EQ(stored.localAddr, *platform::ParseIpv4("198.51.100.1"));
    EXPECT_EQ(stored.busId, kBusIdB);
    const nlohmann::json listed = Run({"list", "--json"}).Json();
    // Stops here on a wrong size, because indexing a const JSON array past its end is undefined.
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0]["active"], false);
    EXPECT_EQ(listed[1]["active"], true);
}

TEST_F(Activate, LoopbackOnlyKeepsTheBusAndPointsAtThisPc) {
    StartBridges({kBridgeA});
    ASSERT_EQ(Run({"activate", kMacA}).status, 0);
    const CliRun run = Run({"activate", "--loopback-only"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.lines, std::vector<std::string>{"active: loopback only (127.0.0.1)"});
    const ActiveBridgeSettings stored = Stored();
    EXPECT_EQ(stored.port, 4876);
    EXPECT_EQ(stored.localAddr, *platform::ParseIpv4("127.0.0.1"));
    EXPECT_EQ(stored.busId, kBusIdA);
}

// A settings file that the user who runs orvanelctl may read but not write: activate writes
// nothing, prints no active bridge and fails in the settings store's words.
struct ReadOnlyCase {
    const char* name;
    std::string arguments;  // after "orvanelctl "
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the struct's
// namespace; without it, failures would show the parameter as raw bytes.
void PrintTo(const ReadOnlyCase& c, std::ostream* out) {
    *out << c.name;
}

class ActivateWithReadOnlySettings : public Activate,
                                     public testing::WithParamInterface<ReadOnlyCase> {};

TEST_P(ActivateWithReadOnlySettings, FailsInTheStoresWordsAndWritesNothing) {
    StartBridges({kBridgeA, kBridgeB});
    {
        // Seeds bridge A as active, so either command would alter the file if it wrote: one would
        // change the bus to B's, the other the address to 127.0.0.1. The block closes the store
        // before the file is read.
        RegistryFile store(SettingsPath());
        SettingsKey key(store);
        WriteActiveBridge(key, {4876, *platform::ParseIpv4("198.51.100.1"), kBusIdA});
    }
    std::ifstream file(SettingsPath(), std::ios::binary);
    const std::string before{std::istreambuf_iterator<char>(file), {}};
    // Root may write any file, so orvanelctl runs as another user, who owns the settings.
    constexpr uid_t kNobody = 65534;
    // The assertion fails if a path is missing, so the lock file must already exist once the
    // seeding is done. Giving files to another user needs the test to run as root.
    for (const std::string& owned :
         {folder, folder + "/Velmora", SettingsPath(), SettingsPath() + ".lock"})
        ASSERT_EQ(chown(owned.c_str(), kNobody, kNobody), 0) << owned;
    // Mode 0400 lets the owner read and not write, which gives the "Permission denied" expected
    // below.
    ASSERT_EQ(chmod(SettingsPath().c_str(), 0400), 0);

    // The IDs must match kNobody. Through exec, setpriv replaces the shell and then becomes
    // orvanelctl, so the status checked is the command's own.
    const CliRun run =
        RunShell("exec setpriv --reuid=65534 --regid=65534 --clear-groups orvanelctl " +
                 GetParam().arguments);
    EXPECT_EQ(run.status, 1);
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // vector.
    EXPECT_TRUE(run.lines.empty()) << run.lines.front();
    EXPECT_EQ(run.errors, std::vector<std::string>{"orvanelctl: Cannot write " + SettingsPath() +
                                                   ": Permission denied"});
    std::ifstream after(SettingsPath(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(after), {}), before);
}

// The case's name ends the test's name, as in
// Activate/ActivateWithReadOnlySettings.FailsInTheStoresWordsAndWritesNothing/Bridge, so it must
// be unique and hold no spaces or dashes.
INSTANTIATE_TEST_SUITE_P(Activate, ActivateWithReadOnlySettings,
                         testing::Values(ReadOnlyCase{"Bridge", "activate " + kMacB},
                                         ReadOnlyCase{"LoopbackOnly", "activate --loopback-only"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliLab, InterfacesShowsWhereTheGroupIsHeardWithItsBridgesAndWhatIsLeftOut) {
    // An interface that is up but whose link has no other end.
    pc.Ip("link add vlonely type veth peer name vlonelyend");
    pc.Ip("addr add 198.51.100.200/32 dev vlonely");
    // Only this end is brought up; its peer stays down, hence "no carrier" rather than "down".
    pc.Ip("link set vlonely up");
    StartBridges({kBridgeA, kBridgeB});
    const nlohmann::json interfaces = Run({"interfaces", "--json"}).Json();
    std::map<std::string, nlohmann::json> byAddress;
    // Keyed by address so that the checks don't depend on the array's order. The five are lo, va0,
    // va1, vdown and vlonely.
    for (const auto& i : interfaces) byAddress[i["address"]] = i;
    ASSERT_EQ(byAddress.size(), 5u) << interfaces.dump();
    EXPECT_EQ(byAddress["198.51.100.1"], (nlohmann::json{{"name", "va0"},
                                                         {"address", "198.51.100.1"},
                                                         {"netmask", "255.255.255.0"},
                                                         {"joined", true},
                                                         {"error", nullptr},
                                                         {"bridges", {kMacA, kMacB}}}));
    EXPECT_EQ(byAddress["203.0.113.1"]["name"], "va1");
    EXPECT_EQ(byAddress["203.0.113.1"]["netmask"], "255.255.255.128");
    EXPECT_EQ(byAddress["203.0.113.1"]["joined"], true);
    EXPECT_EQ(byAddress["203.0.113.1"]["bridges"], nlohmann::json::array());
    // Comparing the whole object also proves that an interface left out has no joined, error or
    // bridges field.
    EXPECT_EQ(byAddress["203.0.113.129"], (nlohmann::json{{"name", "vdown"},
                                                          {"address", "203.0.113.129"},
                                                          {"netmask", "255.255.255.128"},
                                                          {"leftOut", "down"}}));
    EXPECT_EQ(byAddress["198.51.100.200"]["leftOut"], "no carrier");
    EXPECT_EQ(byAddress["127.0.0.1"]["leftOut"], "loopback");
}

// The PC may join no group at all: every join fails, and the sockets still hear nothing.
TEST_F(CliLab, InterfacesTellTheErrorThatStoppedTheJoin) {
    pc.SetSysctl("ipv4/igmp_max_memberships", "0");
    StartBridges({kBridgeA});
    const CliRun run = Run({"interfaces", "--wait", "0.5"});
    // A failed join is reported on the interface's line and does not make the command fail.
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(
        std::find(run.lines.begin(), run.lines.end(),
                  "va0 198.51.100.1 netmask 255.255.255.0  not joined: No buffer space available"
                  "  bridges none"),
        run.lines.end())
        << testing::PrintToString(run.lines);
}

TEST_F(CliLab, InterfacesPrintsALineForEachAddress) {
    StartBridges({kBridgeA});
    const CliRun run = Run({"interfaces"});
    EXPECT_EQ(run.status, 0);
    // Sorted in a copy, since run is const and the order of the interfaces is not part of what is
    // checked.
    std::vector<std::string> lines = run.lines;
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "lo 127.0.0.1 netmask 255.0.0.0  left out: loopback",
                         "va0 198.51.100.1 netmask 255.255.255.0  joined  bridges " + kMacA,
                         "va1 203.0.113.1 netmask 255.255.255.128  joined  bridges none",
                         "vdown 203.0.113.129 netmask 255.255.255.128  left out: down"}));
}

}  // namespace
}  // namespace orvanel::test
