/*
 * Drives the set command of orvanelctl through the four ways a store can end, each with its own
 * case type, fixture and table. Refusals stop before anything is sent and give status 2; Stores
 * reach the bridge and are confirmed by its next report, status 0; UnsentStores fail on the
 * connection and UntakenStores on a report that differs from what was asked, both status 1. Each
 * test starts simulated bridges, runs the program once with the case's options after the MAC, and
 * checks its output; where it matters whether a request arrived, the simulator's log decides.
 */
#include "cli/CliLab.h"

namespace orvanel::test {
namespace {

using namespace std::chrono_literals;

// The simulator logs each request a bridge receives.
bool Requested(SpawnedProcess& bridges, const std::string& mac, std::chrono::milliseconds bound) {
    // The bound is 300 ms where no request may come and 1 s where one must, so a refusal test does
    // not wait long for something that should never happen.
    return bridges.HasLogged("request " + mac, bound);
}

// A store that the window's rules refuse, or that --yes must confirm: the exact texts on
// standard error, status 2, and nothing sent to the bridge.
struct RefusalCase {
    const char* name;
    // The choice of bridge sets the starting protocol: A reports 2.00 and B reports 1.00, which
    // decides whether a bus number means an upgrade.
    std::string mac;
    std::vector<std::string> options;
    // The full standard error in order, one entry a line, so an extra line fails the case too.
    std::vector<std::string> errors;
};

// GoogleTest finds this by the argument's type and shows the case name in its messages instead of
// the bytes of the struct.
void PrintTo(const RefusalCase& c, std::ostream* out) {
    *out << c.name;
}

class Refusals : public CliLab, public testing::WithParamInterface<RefusalCase> {};

// Both bridges run in each case, so the silence checked at the end is that of a bridge that could
// have been reached.
TEST_P(Refusals, SayWhyAndSendNothing) {
    StartBridges({kBridgeA, kBridgeB});
    const RefusalCase& c = GetParam();
    std::vector<std::string> arguments = {"set", c.mac};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const CliRun run = Run(arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.errors, c.errors);
    EXPECT_TRUE(run.lines.empty());
    EXPECT_FALSE(Requested(*simulator, c.mac, 300ms));
}

// Tried one step outside each end, with 49 and 1001. The case 4294967546 is 2^32 + 250: cut to 32
// bits it would become a valid 250, so the range must be checked on the wider number.
const std::string kBitRateRange = "orvanelctl: CAN bitrate must be between 50 and 1000.";
// The limit when the bridge is to speak protocol 2.00, tried with 64. A bus of -1 gets this text
// too, since it is a whole number and passes the parser.
const std::string kBusRange63 = "orvanelctl: Bus number must be between 0 and 63.";
// The limit when protocol 1.00 is asked for: 40 is refused on bridge A although 2.00 would allow
// it, and 20 is refused on bridge B even with --yes, which confirms a warning but does not widen a
// range.
const std::string kBusRange15 = "orvanelctl: Bus number must be between 0 and 15.";

// The command line takes only whole decimal numbers, unlike the window's fields.
std::vector<std::string> NotAWholeNumber(const std::string& option, const std::string& text) {
    // The text is quoted back exactly, leading space included: "bus" and "7x" give "invalid whole
    // number for '--bus': '7x'", followed by the hint line.
    return {"orvanelctl: set: invalid whole number for '--" + option + "': '" + text + "'",
            "orvanelctl: Try 'orvanelctl --help' for more information."};
}

// On bridge B, bus 20 is above the protocol 1.00 limit of 15 and so implies an upgrade, with or
// without --protocol 2.00; it needs --yes. Bus 7 with --protocol 2.00 is refused outright, with no
// offer to confirm. The names given by the last argument become part of the test names, so they
// must be unique and hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Table, Refusals,
    testing::Values(
        RefusalCase{
            "BitRateOfLetters", kMacA, {"--bit-rate", "fast"}, NotAWholeNumber("bit-rate", "fast")},
        RefusalCase{"BitRateWithTrailingText",
                    kMacA,
                    {"--bit-rate", " 500kbps"},
                    NotAWholeNumber("bit-rate", " 500kbps")},
        RefusalCase{"BitRateWithAFraction",
                    kMacA,
                    {"--bit-rate", "125.9"},
                    NotAWholeNumber("bit-rate", "125.9")},
        RefusalCase{"BusOfLetters", kMacA, {"--bus", "abc"}, NotAWholeNumber("bus", "abc")},
        RefusalCase{"EmptyBus", kMacA, {"--bus", ""}, NotAWholeNumber("bus", "")},
        RefusalCase{"BusWithATrailingLetter", kMacA, {"--bus=7x"}, NotAWholeNumber("bus", "7x")},
        RefusalCase{"BitRateBelowRange", kMacA, {"--bit-rate", "49"}, {kBitRateRange}},
        RefusalCase{"BitRateAboveRange", kMacA, {"--bit-rate", "1001"}, {kBitRateRange}},
        RefusalCase{"BitRateBeyond32Bits", kMacA, {"--bit-rate", "4294967546"}, {kBitRateRange}},
        RefusalCase{"BusAboveProtocol2Range", kMacA, {"--bus", "64"}, {kBusRange63}},
        RefusalCase{"NegativeBus", kMacA, {"--bus", "-1"}, {kBusRange63}},
        RefusalCase{"BusAboveProtocol1RangeWithProtocol1",
                    kMacA,
                    {"--bus", "40", "--protocol", "1.00"},
                    {kBusRange15}},
        RefusalCase{"BusAboveProtocol1RangeWithProtocol1OnAProtocol1Bridge",
                    kMacB,
                    {"--bus", "20", "--protocol", "1.00", "--yes"},
                    {kBusRange15}},
        RefusalCase{"UpgradeToProtocol2Unconfirmed",
                    kMacB,
                    {"--bus", "20"},
                    {"orvanelctl: Current bridge protocol version is 1.00.",
                     "orvanelctl: Bridge will be upgraded to version 2.00.",
                     "orvanelctl: nothing sent: add --yes to confirm"}},
        RefusalCase{"UpgradeAskedByProtocolUnconfirmed",
                    kMacB,
                    {"--bus", "20", "--protocol", "2.00"},
                    {"orvanelctl: Current bridge protocol version is 1.00.",
                     "orvanelctl: Bridge will be upgraded to version 2.00.",
                     "orvanelctl: nothing sent: add --yes to confirm"}},
        RefusalCase{"Protocol2WithAProtocol1Number",
                    kMacB,
                    {"--bus", "7", "--protocol", "2.00"},
                    {"orvanelctl: a protocol 1.00 bridge goes to 2.00 only with a bus number from "
                     "16 to 63"}},
        RefusalCase{"StaticAddressOffEverySubnetUnconfirmed",
                    kMacA,
                    {"--static-ip", "203.0.113.200"},
                    {"orvanelctl: Chosen static IP address will not be reachable on this PC.",
                     "orvanelctl: Do you wish to proceed?",
                     "orvanelctl: nothing sent: add --yes to confirm"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A store that goes out: the bridge logs the request, and the value printed is the one the
// bridge reports afterwards.
struct StoreCase {
    const char* name;
    std::string mac;
    std::vector<std::string> options;
    // Two hex digits a byte with single spaces between and none at the end; the expected length is
    // worked out from this form.
    std::string request;  // data bytes as the simulator logs them
    // What follows the MAC and two spaces on the only line of output.
    std::string printed;
};

void PrintTo(const StoreCase& c, std::ostream* out) {
    *out << c.name;
}

class Stores : public CliLab, public testing::WithParamInterface<StoreCase> {};

TEST_P(Stores, ComeBackInTheBridgesNextReport) {
    StartBridges({kBridgeA, kBridgeB});
    const StoreCase& c = GetParam();
    std::vector<std::string> arguments = {"set", c.mac};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const CliRun run = Run(arguments);
    EXPECT_EQ(run.status, 0);
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(run.errors.empty()) << run.errors.front();
    EXPECT_EQ(run.lines, std::vector<std::string>{c.mac + "  " + c.printed});
    // A request of n bytes takes 3n - 1 characters, so adding 1 and dividing by 3 gives n: "85 02
    // EE" has 8 characters, hence length 3.
    EXPECT_TRUE(simulator->HasLogged("request " + c.mac + " flags 40 length " +
                                         std::to_string((c.request.size() + 1) / 3) + " data " +
                                         c.request,
                                     1s));
}

INSTANTIATE_TEST_SUITE_P(
    Table, Stores,
    testing::Values(
        // 750 is not a list item of the window, and is taken all the same.
        StoreCase{"BitRate", kMacA, {"--bit-rate", "750"}, "85 02 EE", "bit rate 750 kbps"},
        StoreCase{"BusOnProtocol2",
                  kMacA,
                  {"--bus", "63"},
                  "8E 56 65 6C FD D6 00 3F",
                  "protocol 2.00  bus 63"},
        StoreCase{"BusOnProtocol1",
                  kMacB,
                  {"--bus", "15"},
                  "8E 56 65 6C 6D 6F 72 6F",
                  "protocol 1.00  bus 15"},
        StoreCase{"UpgradeConfirmed",
                  kMacB,
                  {"--bus", "20", "--yes"},
                  "8E 56 65 6C FD D6 00 14",
                  "protocol 2.00  bus 20"},
        StoreCase{"BackToProtocol1",
                  kMacA,
                  {"--bus", "12", "--protocol", "1.00"},
                  "8E 56 65 6C 6D 6F 72 6C",
                  "protocol 1.00  bus 12"},
        StoreCase{"StaticAddressOnTheSubnet",
                  kMacA,
                  {"--static-ip", "198.51.100.77"},
                  "97 C6 33 64 4D",
                  "static address 198.51.100.77 on"},
        StoreCase{"StaticAddressOffEverySubnetConfirmed",
                  kMacA,
                  {"--static-ip", "203.0.113.200", "--yes"},
                  "97 CB 00 71 C8",
                  "static address 203.0.113.200 on"},
        StoreCase{"StaticAddressOff",
                  kMacA,
                  {"--static-off"},
                  "97 00 00 00 00",
                  "static address 0.0.0.0 off"}),
    [](const auto& info) { return std::string(info.param.name); });

// A store that never reaches the bridge: its heartbeats are heard, but TCP to it is blocked
// where it is (its answers to a connection go nowhere). The transport's text, status 1, and
// no value printed as if stored.
struct UnsentCase {
    const char* name;
    std::vector<std::string> options;
};

void PrintTo(const UnsentCase& c, std::ostream* out) {
    *out << c.name;
}

class UnsentStores : public CliLab, public testing::WithParamInterface<UnsentCase> {};

TEST_P(UnsentStores, FailWithTheTransportsText) {
    StartBridges({kBridgeA});
    // The rule matches only TCP sent from port 4876, so the heartbeats still get out and the
    // program finds the bridge before its connection fails.
    bridgesHost.Ip("rule add ipproto tcp sport 4876 prohibit");
    std::vector<std::string> arguments = {"set", kMacA};
    arguments.insert(arguments.end(), GetParam().options.begin(), GetParam().options.end());
    const CliRun run = Run(arguments);
    EXPECT_EQ(run.status, 1);
    // On Linux 110 is ETIMEDOUT: the connection attempt went unanswered, where a refused one would
    // give 111.
    EXPECT_EQ(run.errors, (std::vector<std::string>{"orvanelctl: TCP Connect Error",
                                                    "orvanelctl: Error: 110"}));
    EXPECT_TRUE(run.lines.empty());
}

INSTANTIATE_TEST_SUITE_P(Table, UnsentStores,
                         testing::Values(UnsentCase{"BitRate", {"--bit-rate", "500"}},
                                         UnsentCase{"BusNumber", {"--bus", "7"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A bridge that gets the store but does not take it: it ends the connection without storing.
// What it reports afterwards is not the value asked: both are named, status 1.
struct UntakenCase {
    const char* name;
    // The simulator's description of the bridge, with the misbehaviour appended, which is why each
    // case starts its own bridge.
    std::string bridge;
    std::string mac;
    std::vector<std::string> options;
    // The text after "reports": first the value the bridge still has, then the one asked.
    std::string error;
};

void PrintTo(const UntakenCase& c, std::ostream* out) {
    *out << c.name;
}

class UntakenStores : public CliLab, public testing::WithParamInterface<UntakenCase> {};

TEST_P(UntakenStores, NameTheValueReportedAndTheValueAsked) {
    const UntakenCase& c = GetParam();
    StartBridges({c.bridge});
    std::vector<std::string> arguments = {"set", c.mac};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const CliRun run = Run(arguments);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, std::vector<std::string>{"orvanelctl: " + c.mac + " reports " + c.error});
    EXPECT_TRUE(run.lines.empty());
    // The request did arrive, which separates this failure from a store that was never sent.
    EXPECT_TRUE(Requested(*simulator, c.mac, 1s));
}

INSTANTIATE_TEST_SUITE_P(
    Table, UntakenStores,
    testing::Values(
        UntakenCase{"BitRateClosed",
                    kBridgeA + ",close",
                    kMacA,
                    {"--bit-rate", "500"},
                    "bit rate 250 kbps, but bit rate 500 kbps was asked"},
        UntakenCase{"BusNumberClosed",
                    kBridgeB + ",close",
                    kMacB,
                    {"--bus", "7"},
                    "protocol 1.00  bus 3, but protocol 1.00  bus 7 was asked"},
        UntakenCase{"StaticAddressReset",
                    kBridgeA + ",reset=once",
                    kMacA,
                    {"--static-ip", "198.51.100.77"},
                    "static address 198.51.100.50 on, but static address 198.51.100.77 on was "
                    "asked"},
        UntakenCase{"StaticAddressOffReset",
                    kBridgeA + ",reset=once",
                    kMacA,
                    {"--static-off"},
                    "static address 198.51.100.50 on, but static address off was asked"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvanel::test
