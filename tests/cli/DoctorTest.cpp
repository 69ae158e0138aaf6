#include <unistd.h>

#include <algorithm>
#include <functional>

#include "cli/CliLab.h"
#include "cli/ReadmeExample.h"
#include "support/UdpPeer.h"

namespace orvanel::test {
namespace {

using nlohmann::json;

// The PC of CliLab and what doctor tells of it.
class DoctorLab : public CliLab {
protected:
    // A rule of the PC's firewall that drops the heartbeats that match.
    void DropOnThePc(const std::string& match) {
        const CliRun run = RunShell(
            "PATH=$PATH:/usr/sbin; nft add table inet lab && nft add chain inet lab input "
            "'{ type filter hook input priority 0; }' && nft add rule inet lab input " +
            match + " udp dport 4876 drop");
        if (run.status != 0) throw std::runtime_error("nft failed");
    }
    // A UDP port that the test itself holds on the PC, on every address.
    void HoldPort(uint16_t port) { held.push_back(std::make_unique<UdpPeer>(pc, 0, port)); }

    std::vector<std::unique_ptr<UdpPeer>> held;
};

// With bridges A and B heard on va0, and whatever a case adds to keep heartbeats or upgrades
// away.
class Doctor : public DoctorLab {
public:
    // What the cases change.
    using CliLab::bridgesHost;
    using CliLab::otherHost;
    using CliLab::pc;
    using CliLab::StartBridges;
    using DoctorLab::DropOnThePc;
    using DoctorLab::HoldPort;

protected:
    Doctor() { StartBridges({kBridgeA, kBridgeB}); }

    // What doctor found on an interface, named by its device, or on a port, named by its number.
    static json FindingsAt(const json& document, const std::string& place) {
        for (const json& port : document.at("ports"))
            if (std::to_string(port.at("port").get<int>()) == place) return port.at("findings");
        return InterfaceNamed(document, place).at("findings");
    }
    static json InterfaceNamed(const json& document, const std::string& name) {
        for (const json& interface : document.at("interfaces"))
            if (interface.at("name") == name) return interface;
        return json::object();
    }
};

// orvanelctl as the user nobody, with none of root's rights but the capabilities given.
std::string AsNobodyWith(const std::string& capabilities) {
    return "setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=-all" +
           (capabilities.empty() ? "" : "," + capabilities + " --ambient-caps=" + capabilities) +
           " ";
}

// One thing that keeps heartbeats or upgrades away, brought about in the test network, and
// what doctor must find: where, its code, and words of its text.
struct FindingCase {
    const char* name;
    std::function<void(Doctor&)> provoke;
    std::string runAs;  // a command that runs orvanelctl as another user; empty for root
    std::string place;
    std::string code;
    std::string text;
};

void PrintTo(const FindingCase& c, std::ostream* out) {
    *out << c.name;
}

class Finding : public Doctor, public testing::WithParamInterface<FindingCase> {};

TEST_P(Finding, IsNamedWithAFix) {
    const FindingCase& c = GetParam();
    c.provoke(*this);
    const CliRun run = RunShell(c.runAs + "orvanelctl doctor --json --wait 1");
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.errors.empty()) << run.errors.front();
    const json document = run.Json();
    const json findings = FindingsAt(document, c.place);
    const auto found = std::find_if(findings.begin(), findings.end(),
                                    [&c](const json& f) { return f.at("code") == c.code; });
    ASSERT_NE(found, findings.end()) << document.dump(2);
    const std::string text = found->at("text");
    EXPECT_NE(text.find(c.text), std::string::npos) << text;
    EXPECT_NE(found->at("fix"), "");
}

const auto kNothing = [](Doctor&) {};

INSTANTIATE_TEST_SUITE_P(
    Cases, Finding,
    testing::Values(
        FindingCase{"InterfaceDown", kNothing, "", "vdown", "down", "the interface is down"},
        FindingCase{"NoCarrier", [](Doctor& d) { d.otherHost.Ip("link set vb1 down"); }, "", "va1",
                    "no-carrier", "no link"},
        FindingCase{"NoAddress", [](Doctor& d) { d.pc.Ip("addr flush dev va1"); }, "", "va1",
                    "no-address", "no IPv4 address"},
        FindingCase{"GroupNotJoined",
                    [](Doctor& d) { d.pc.SetSysctl("ipv4/igmp_max_memberships", "0"); }, "", "va0",
                    "not-joined",
                    "cannot join the group 239.255.60.60 on 198.51.100.1: No buffer space "
                    "available"},
        FindingCase{"PortOfTheHeartbeatsHeld", [](Doctor& d) { d.HoldPort(4876); }, "", "va0",
                    "not-listening",
                    "cannot listen for heartbeats on 198.51.100.1: Address already in use"},
        FindingCase{"FirewallDropsTheHeartbeats", [](Doctor& d) { d.DropOnThePc(""); }, "", "va0",
                    "firewall",
                    "heartbeats from 198.51.100.3, 198.51.100.4 reach the network card but not "
                    "this program: a firewall rule drops them"},
        FindingCase{"StrictReversePathFilterDropsBridgesOfAnotherSubnet",
                    [](Doctor& d) {
                        d.bridgesHost.Ip("addr add 203.0.113.50/25 dev vb0");
                        d.StartBridges({"mac=00-50-C2-00-00-23,address=203.0.113.50"});
                        d.pc.SetSysctl("ipv4/conf/all/rp_filter", "1");
                    },
                    "", "va0", "reverse-path",
                    "heartbeats from 203.0.113.50 reach the network card but not this program: "
                    "they come from outside this interface's subnets, and strict reverse-path "
                    "filtering drops them (/proc/sys/net/ipv4/conf/all/rp_filter = 1, "
                    "/proc/sys/net/ipv4/conf/va0/rp_filter = 0)"},
        FindingCase{"Port67HeldByAProgramThatIsNamed", [](Doctor& d) { d.HoldPort(67); }, "", "67",
                    "port-held", "held by cli_tests (process " + std::to_string(getpid()) + ")"},
        FindingCase{"Port69HeldByAProgramThatCannotBeSeen", [](Doctor& d) { d.HoldPort(69); },
                    AsNobodyWith("+net_bind_service"), "69", "port-held",
                    "held by another program"},
        FindingCase{"Port67NotOursToOpen", kNothing, AsNobodyWith(""), "67", "port-no-right",
                    "not ours to open"}),
    [](const auto& info) { return std::string(info.param.name); });

// Without the right to capture, doctor cannot tell heartbeats dropped on the way from
// heartbeats that never came: it says that it did not look, and finds nothing it did not see.
TEST_F(Doctor, WithoutTheRightToCaptureTheDropsAreNotJudged) {
    DropOnThePc("");
    const CliRun run =
        RunShell(AsNobodyWith("+net_bind_service") + "orvanelctl doctor --json --wait 1");
    const json va0 = InterfaceNamed(run.Json(), "va0");
    EXPECT_EQ(va0["findings"], json::array());
    EXPECT_EQ(va0["heard"], json::object());
    EXPECT_EQ(va0["arrived"], json());
    EXPECT_EQ(va0["notChecked"],
              "not checked whether heartbeats reach the network card: that needs the right to "
              "capture packets (CAP_NET_RAW, as root)");
}

// Nothing in the way: each interface with what it heard, the ports free, and exit status 0.
TEST_F(Doctor, FindsNothingWhereNothingIsWrong) {
    pc.Ip("link del vdown");
    const CliRun run = Run({"doctor", "--wait", "1"});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.errors.empty()) << run.errors.front();
    EXPECT_EQ(run.lines,
              (std::vector<std::string>{
                  "va0 198.51.100.1/24: heartbeats heard from 198.51.100.3, 198.51.100.4",
                  "va1 203.0.113.1/25: no heartbeats heard", "port 67 (BOOTP): free",
                  "port 69 (TFTP): free"}));
}

// The JSON document counts what each interface's socket took and what arrived at its card.
TEST_F(Doctor, JsonCountsTheHeartbeatsHeardAndArrived) {
    const json va0 = InterfaceNamed(Run({"doctor", "--json", "--wait", "1"}).Json(), "va0");
    for (const char* field : {"heard", "arrived"}) {
        ASSERT_EQ(va0[field].size(), 2u) << va0.dump(2);
        for (const char* bridge : {"198.51.100.3", "198.51.100.4"})
            EXPECT_GE(va0[field][bridge].get<int>(), 5) << field << " " << bridge;
    }
    EXPECT_EQ(va0["addresses"], json::array({"198.51.100.1/24"}));
    EXPECT_EQ(va0["findings"], json::array());
}

// The README's doctor example, on a PC whose cards bear the example's names: eth0 hears
// bridges A and B, a firewall rule drops the heartbeats of a bridge on eth1, and wlan0 is down.
TEST_F(DoctorLab, TheReadmesDoctorExampleShowsWhatTheReadmeShows) {
    const std::vector<ExampleStep> steps = ReadExample("orvanelctl doctor");
    ASSERT_EQ(steps.size(), 1u);
    pc.Ip("link del vdown");
    pc.Ip("link add wlan0 type veth peer name vw netns " + otherHost.path());
    pc.Ip("addr add 203.0.113.129/25 dev wlan0");
    lab.Rename(pc, "va0", "eth0");
    lab.Rename(pc, "va1", "eth1");
    lab.WaitForCarriers();
    otherHost.Ip("addr add 203.0.113.7/25 dev vb1");
    StartBridges({kBridgeA, kBridgeB});
    const auto other = test::StartBridges(otherHost, {"mac=00-50-C2-00-00-27,address=203.0.113.7"});
    DropOnThePc("iifname eth1");
    const CliRun run = RunShell(steps[0].command);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.errors.empty()) << run.errors.front();
    EXPECT_EQ(run.lines, steps[0].output);
}

}  // namespace
}  // namespace orvanel::test
