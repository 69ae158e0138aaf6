/*
 * Runs the list command of orvanelctl against simulated bridges and compares what it prints, as
 * text, as JSON and as a running watch. One-shot tests start the bridges first and then use Run,
 * which hands back status, output lines and error lines together. Watch tests turn that order
 * round: Spawn starts the program, then bridges are started and stopped while WaitForLine follows
 * its output, and a signal ends it. The active mark comes from settings that MakeBActive stores
 * before the program is run.
 */
#include <csignal>

#include "cli/CliLab.h"
#include "platform/Ipv4.h"
#include "settings/RegistryFile.h"
#include "settings/StoredSettings.h"

namespace orvanel::test {
namespace {

using namespace std::chrono_literals;

class List : public CliLab {
protected:
    // Bridge B as the active one, written by the window's own settings code.
    void MakeBActive() {
        RegistryFile store(SettingsPath());
        SettingsKey key(store);
        WriteActiveBridge(key, {4876, *platform::ParseIpv4("198.51.100.1"), kBusIdB});
    }
};

TEST_F(List, PrintsEachBridgeWithItsAddressInterfaceProtocolBusRateAndActiveMark) {
    // B is given first, yet A is expected first below, so the listing cannot simply follow the
    // order in which bridges were started.
    StartBridges({kBridgeB, kBridgeA});
    MakeBActive();
    const CliRun run = Run({"list"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.lines, (std::vector<std::string>{
                             kMacA + "  address 198.51.100.3  interface va0 198.51.100.1  protocol "
                                     "2.00  bus 5  bit rate 250 kbps",
                             kMacB + "  address 198.51.100.4  interface va0 198.51.100.1  protocol "
                                     "1.00  bus 3  bit rate 125 kbps"
                                     "  ACTIVE"}));
    EXPECT_TRUE(run.errors.empty());
}

TEST_F(List, JsonIsAnArrayOfBridgesWithStableFieldNames) {
    // The third identifier has 1234 where bridge A's has FDD6, so its final 0007 must not be shown
    // as bus 7.
    StartBridges(
        {kBridgeA, kBridgeB, "mac=00-50-C2-00-00-23,address=198.51.100.5,bus=0x0056656C12340007"});
    MakeBActive();
    const nlohmann::json bridges = Run({"list", "--json"}).Json();
    ASSERT_TRUE(bridges.is_array());
    ASSERT_EQ(bridges.size(), 3u);
    // Comparing the whole object makes an added, renamed or missing field fail, which the
    // single-field checks on the other bridges would not notice.
    EXPECT_EQ(bridges[0], (nlohmann::json{{"mac", kMacA},
                                          {"address", "198.51.100.3"},
                                          {"interface", "va0"},
                                          {"interfaceAddress", "198.51.100.1"},
                                          {"protocol", "2.00"},
                                          {"bus", 5},
                                          {"bitRate", 250},
                                          {"active", false}}));
    EXPECT_EQ(bridges[1]["mac"], kMacB);
    EXPECT_EQ(bridges[1]["protocol"], "1.00");
    EXPECT_EQ(bridges[1]["bus"], 3);
    EXPECT_EQ(bridges[1]["active"], true);
    // A bridge of a family the window does not know has no bus number.
    EXPECT_EQ(bridges[2]["protocol"], "Unrecognised Protocol");
    EXPECT_TRUE(bridges[2]["bus"].is_null());
}

TEST_F(List, OnOneInterfaceLeavesOutTheBridgesHeardOnOthers) {
    StartBridges({kBridgeA});
    // The result must stay in a variable, because its process plays the second bridge for as long
    // as it lives. The test:: prefix is needed as the fixture's own StartBridges hides the free
    // function.
    const auto other = test::StartBridges(otherHost, {"mac=00-50-C2-00-00-31,address=203.0.113.2"});
    // The unfiltered listing proves that both bridges can be heard, so the single entry found next
    // is due to --interface.
    const nlohmann::json everything = Run({"list", "--json"}).Json();
    ASSERT_EQ(everything.size(), 2u);
    const nlohmann::json onVa1 = Run({"list", "--json", "--interface", "va1"}).Json();
    ASSERT_EQ(onVa1.size(), 1u);
    EXPECT_EQ(onVa1[0]["mac"], "00-50-C2-00-00-31");
    EXPECT_EQ(onVa1[0]["interfaceAddress"], "203.0.113.1");
}

TEST_F(List, WatchPrintsBridgesAsTheyComeAndGoUntilInterrupted) {
    const auto watch = Spawn({"list", "--watch"});
    StartBridges({kBridgeA});
    EXPECT_EQ(watch->WaitForLine("heard "),
              "heard " + kMacA +
                  "  address 198.51.100.3  interface va0 198.51.100.1  protocol 2.00  bus 5"
                  "  bit rate 250 kbps");
    // Destroying the simulator silences its bridges, which is what makes the program report them
    // gone.
    simulator.reset();
    EXPECT_EQ(watch->WaitForLine("gone "), "gone " + kMacA);
    watch->Signal(SIGINT);
    EXPECT_EQ(Finish(*watch).status, 0);
}

TEST_F(List, WatchWithJsonPrintsOneObjectALine) {
    const auto watch = Spawn({"list", "--watch", "--json"});
    StartBridges({kBridgeA});
    const nlohmann::json heard = nlohmann::json::parse(watch->WaitForLine("{"));
    EXPECT_EQ(heard["event"], "heard");
    EXPECT_EQ(heard["mac"], kMacA);
    EXPECT_EQ(heard["bitRate"], 250);
    simulator.reset();
    // This relies on the earlier wait having moved past the "heard" line, since both lines begin
    // with a brace.
    EXPECT_EQ(nlohmann::json::parse(watch->WaitForLine("{")),
              (nlohmann::json{{"event", "gone"}, {"mac", kMacA}}));
    watch->Signal(SIGTERM);
    EXPECT_EQ(Finish(*watch).status, 0);
}

TEST_F(List, VerboseShowsThePacketsHeard) {
    StartBridges({kBridgeA});
    const CliRun run = Run({"list", "--verbose"});
    EXPECT_EQ(run.status, 0);
    // Packets are told on standard error, apart from the listing; the assertion guards the index
    // below.
    ASSERT_FALSE(run.errors.empty());
    // The heartbeat: bit rate 250 (00 FA), then the MAC last octet first.
    EXPECT_EQ(run.errors[0],
              "orvanelctl: received from 198.51.100.3 on 198.51.100.1: bus 0056656CFDD60005 "
              "id 0 data 00 FA 21 00 00 C2 50 00");
}

}  // namespace
}  // namespace orvanel::test
