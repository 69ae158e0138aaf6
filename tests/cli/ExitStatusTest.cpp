/*
 * Runs orvanelctl in the test network and checks its exit status together with what it prints on
 * standard error. The expected statuses are 0 for success, 2 for a command line or value that is
 * refused, 3 for a bridge that was not heard, and 1 for a command that failed while being carried
 * out. One table holds the cases that need the same three bridges. The tests after it set up their
 * own network conditions: no interface, a refused connection, a bridge that stays silent. The
 * simulated bridges are started before the program in each test that uses them.
 */
#include <atomic>
#include <filesystem>
#include <thread>

#include "cli/CliLab.h"
#include "support/BridgeMessages.h"
#include "support/GroupSender.h"

namespace orvanel::test {
namespace {

using namespace std::chrono_literals;

// A bridge that ends every connection without taking what it was sent.
const std::string kMacTakesNothing = "00-50-C2-00-00-25";
// Must stay below kMacTakesNothing, since strings at namespace scope are initialised in the order
// of their definitions. Its bit rate of 125 is what StoreNotTaken expects to be reported after 500
// was asked.
const std::string kBridgeTakesNothing =
    "mac=" + kMacTakesNothing + ",address=198.51.100.5,bitrate=125,close";

// One command line and how orvanelctl must end, with bridges A, B and the one that takes
// nothing heard.
struct StatusCase {
    // Becomes part of the test's name: letters and digits only, and unique in the table.
    const char* name;
    // Without the program's name; an empty list runs orvanelctl bare.
    std::vector<std::string> arguments;
    // Compared with an optional that is empty after a timeout, so a run that hangs matches no
    // expected status.
    int status;
    // The start of the first line on standard error; none for a run that must print none.
    std::optional<std::string> error;
    // A folder stands where the settings file would be, so that not even root can write it.
    bool settingsUnwritable = false;
};

// Lets googletest show a failing case by its name instead of its bytes.
void PrintTo(const StatusCase& c, std::ostream* out) {
    *out << c.name;
}

// CliLab already derives from testing::Test, so the parameter comes through WithParamInterface;
// TestWithParam would bring in a second testing::Test.
class ExitStatus : public CliLab, public testing::WithParamInterface<StatusCase> {};

TEST_P(ExitStatus, TellsHowTheCommandEnded) {
    StartBridges({kBridgeA, kBridgeB, kBridgeTakesNothing});
    const StatusCase& c = GetParam();
    // Has to happen before the run. It creates the parent folders as well, so the path itself is
    // the only obstacle to writing.
    if (c.settingsUnwritable) std::filesystem::create_directories(SettingsPath());
    const CliRun run = Run(c.arguments);
    EXPECT_EQ(run.status, c.status);
    // A success must be silent on standard error and still print something, which catches a
    // command that ends with 0 without doing its work.
    if (!c.error) {
        EXPECT_TRUE(run.errors.empty()) << run.errors.front();
        EXPECT_FALSE(run.lines.empty());
    } else {
        // An assertion, since front() on an empty vector is undefined.
        ASSERT_FALSE(run.errors.empty());
        // Only the start is compared, so a row can stop before text that varies from run to run,
        // such as the path after "Cannot write ".
        EXPECT_TRUE(run.errors.front().starts_with(*c.error)) << run.errors.front();
    }
}

// Must differ from the MACs of the three bridges that the table's test starts.
const std::string kUnheard = "00-50-C2-00-09-99";

// Some rows differ in one detail only. Bus 20 on bridge B with protocol 1.00 and --yes breaks the
// range 0 to 15, while bus 20 without --protocol or --yes stops at the notice about the bridge's
// protocol. Bit rate 20 is refused for lying below 50. A MAC in lower case with colons is
// accepted, but one that mixes colons and hyphens is not. Rows that leave out the last member get
// settingsUnwritable false.
INSTANTIATE_TEST_SUITE_P(
    Table, ExitStatus,
    testing::Values(
        StatusCase{"Help", {"--help"}, 0, {}}, StatusCase{"Version", {"--version"}, 0, {}},
        StatusCase{"HelpOfACommand", {"set", "--help"}, 0, {}},
        StatusCase{"List", {"list", "--json", "--wait", "0.5"}, 0, {}},
        StatusCase{"NoCommand", {}, 2, "orvanelctl: missing command"},
        StatusCase{"UnknownCommand", {"frobnicate"}, 2, "orvanelctl: unknown command 'frobnicate'"},
        StatusCase{"UnknownOption",
                   {"list", "--bogus"},
                   2,
                   "orvanelctl: list: unrecognized option '--bogus'"},
        StatusCase{"OptionWithoutItsValue",
                   {"list", "--wait"},
                   2,
                   "orvanelctl: list: option '--wait' requires an argument"},
        StatusCase{"WaitNotANumber",
                   {"list", "--wait", "soon"},
                   2,
                   "orvanelctl: list: invalid number of seconds for '--wait': 'soon'"},
        StatusCase{"NegativeWait",
                   {"list", "--wait=-1"},
                   2,
                   "orvanelctl: list: invalid number of seconds for '--wait': '-1'"},
        StatusCase{"MalformedMac",
                   {"show", "00-50-C2-00-21"},
                   2,
                   "orvanelctl: show: not a MAC: '00-50-C2-00-21'"},
        StatusCase{
            "MixedSeparators", {"show", "00-50:C2-00-00-21"}, 2, "orvanelctl: show: not a MAC"},
        StatusCase{"TwoChangesAtOnce",
                   {"set", kMacA, "--bit-rate", "250", "--bus", "3"},
                   2,
                   "orvanelctl: set: give one of --bit-rate, --static-ip, --static-off and --bus"},
        StatusCase{"ProtocolWithoutBus",
                   {"set", kMacA, "--bit-rate", "250", "--protocol", "1.00"},
                   2,
                   "orvanelctl: set: --protocol goes with --bus"},
        StatusCase{"UnknownProtocol",
                   {"set", kMacA, "--bus", "3", "--protocol", "3.00"},
                   2,
                   "orvanelctl: set: --protocol is 1.00 or 2.00, not '3.00'"},
        StatusCase{"NotAnAddress",
                   {"set", kMacA, "--static-ip", "198.51.100"},
                   2,
                   "orvanelctl: set: not an IPv4 address: '198.51.100'"},
        StatusCase{"NotAWholeNumber",
                   {"set", kMacA, "--bus", "7x"},
                   2,
                   "orvanelctl: set: invalid whole number for '--bus': '7x'"},
        StatusCase{"Protocol1NumberBeyondItsRange",
                   {"set", kMacB, "--bus", "20", "--protocol", "1.00", "--yes"},
                   2,
                   "orvanelctl: Bus number must be between 0 and 15."},
        StatusCase{"StoreNotTaken",
                   {"set", kMacTakesNothing, "--bit-rate", "500"},
                   1,
                   "orvanelctl: " + kMacTakesNothing +
                       " reports bit rate 125 kbps, but bit rate 500 kbps was asked"},
        StatusCase{"RefusedValue",
                   {"set", kMacA, "--bit-rate", "20"},
                   2,
                   "orvanelctl: CAN bitrate must be between 50 and 1000."},
        StatusCase{"UnconfirmedUpgrade",
                   {"set", kMacB, "--bus", "20"},
                   2,
                   "orvanelctl: Current bridge protocol version is 1.00."},
        StatusCase{"ShowUnheardBridge",
                   {"show", kUnheard},
                   3,
                   "orvanelctl: no bridge 00-50-C2-00-09-99 heard"},
        StatusCase{"SetOnUnheardBridge",
                   {"set", kUnheard, "--bit-rate", "250"},
                   3,
                   "orvanelctl: no bridge"},
        StatusCase{"ActivateUnheardBridge", {"activate", kUnheard}, 3, "orvanelctl: no bridge"},
        StatusCase{"ActivateWithUnwritableSettings",
                   {"activate", kMacA},
                   1,
                   "orvanelctl: Cannot write ",
                   true},
        StatusCase{"MacWithColons", {"show", "00:50:c2:00:00:21"}, 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A PC without any interface but loopback cannot hear the bridges at all.
TEST_F(CliLab, ATransportThatCannotOpenFailsWithItsOwnWords) {
    // A host that is added but never linked has nothing but loopback.
    NetNamespace& lonely = lab.AddHost();
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"list", "--wait", "0.3"}, {"show", kMacA}, {"interfaces", "--wait", "0.3"}}) {
        // The temporary process object lives until the end of the full expression, so it outlasts
        // Finish.
        const CliRun run = Finish(*Spawn(arguments, lonely));
        EXPECT_EQ(run.status, 1) << arguments[0];
        ASSERT_FALSE(run.errors.empty()) << arguments[0];
        EXPECT_EQ(run.errors.front(), "orvanelctl: Failed to find local interfaces");
    }
}

// A bridge heard from an address where nothing takes the connection: the transport's text,
// each of its lines after the program's name, for a query and for a store alike.
TEST_F(CliLab, ABridgeThatRefusesTheConnectionFailsWithTheTransportsText) {
    GroupSender sender(bridgesHost, "198.51.100.9");
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"show", "00-50-C2-00-00-29"}, {"set", "00-50-C2-00-00-29", "--bit-rate", "250"}}) {
        // Spawn rather than Run, because the heartbeats have to be sent while the program is
        // listening.
        const auto command = Spawn(arguments);
        // Written by this thread and read by the sender's, hence atomic.
        std::atomic<bool> ended = false;
        std::thread heartbeats([&] {
            // Repeated, because a heartbeat sent before the program has joined the group is lost
            // to it. The limit of 100 rounds of 100 ms ends the sending after about 10 seconds,
            // even if the program is still running.
            for (int i = 0; i < 100 && !ended; ++i) {
                sender.Send(Heartbeat({0x00, 0x50, 0xC2, 0x00, 0x00, 0x29}, 500, kBusIdA));
                std::this_thread::sleep_for(100ms);
            }
        });
        const CliRun run = Finish(*command);
        // Set before the join, so that the sender stops at its next check instead of using up its
        // rounds. The join must come before the end of the loop body: the thread uses ended by
        // reference, and destroying a joinable std::thread terminates the process.
        ended = true;
        heartbeats.join();
        EXPECT_EQ(run.status, 1) << arguments[0];
        // The whole of standard error is compared, so an extra line or a missing prefix on the
        // second one fails.
        EXPECT_EQ(run.errors, (std::vector<std::string>{"orvanelctl: TCP Connect Error",
                                                        "orvanelctl: Error: 111"}))
            << arguments[0];
    }
}

// The bridge is heard, but it does not answer its queries.
TEST_F(CliLab, ABridgeThatDoesNotAnswerFailsWithTheWindowsWarning) {
    // The option is appended to bridge A's description, so everything else about the bridge stays
    // as in the other tests.
    StartBridges({kBridgeA + ",silent"});
    const CliRun run = Run({"show", kMacA});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors,
              std::vector<std::string>{
                  "orvanelctl: Failed to read bridge settings or out of date firmware"});
    // Nothing of the bridge may be printed, not even what its heartbeats already told.
    EXPECT_TRUE(run.lines.empty());
}

}  // namespace
}  // namespace orvanel::test
