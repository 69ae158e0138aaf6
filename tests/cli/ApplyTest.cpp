/*
 * Runs orvanelctl apply on JSON files of bridge settings against simulated bridges, and checks
 * what it prints, its exit status and how many stores the bridges were sent. Tests first start
 * their bridges, then write bench.json and run the command through a shell in the lab's folder;
 * the simulator's log tells afterwards what was sent. Two tables cover single runs, one for files
 * that are taken and one for files that are refused. The separate tests after them cover what a
 * table row cannot: repeated runs, --check and --json output, a store that fails, the active
 * bridge kept in the settings, and other sources for the file.
 */
#include <fstream>

#include "cli/CliLab.h"
#include "platform/Ipv4.h"
#include "settings/RegistryFile.h"
#include "settings/StoredSettings.h"
#include "support/LoggedStores.h"

namespace orvanel::test {
namespace {

using namespace std::chrono_literals;

// A bridge that ends every connection without taking what it was sent.
const std::string kMacC = "00-50-C2-00-00-25";
const std::string kBridgeTakesNothing = "mac=" + kMacC + ",address=198.51.100.5,bitrate=125,close";

// Bridge A's fields as show --json prints them.
const std::string kShownA = R"({"mac": ")" + kMacA + R"(", "address": "198.51.100.3",
    "interface": "va0", "interfaceAddress": "198.51.100.1", "protocol": "2.00", "bus": 5,
    "bitRate": 250, "active": false, "staticIp": "198.51.100.50", "staticIpEnabled": true,
    "firmwareVersion": "1.03", "firmwareBuild": 815})";

// A file of entries, each an object's fields after its "mac".
std::string File(const std::vector<std::pair<std::string, std::string>>& entries) {
    // The text is longer than the opening bracket only once an entry has been added, so the comma
    // goes before each entry but the first. Without entries the result is "[]".
    std::string text = "[";
    // The fields go in as raw text, unescaped and unchecked, which lets a case give a value of the
    // wrong type or an unknown name. Empty fields leave out the comma after the MAC, as a trailing
    // comma would make the file invalid JSON.
    for (const auto& [mac, fields] : entries)
        text += std::string(text.size() > 1 ? ", " : "") + R"({"mac": ")" + mac + "\"" +
                (fields.empty() ? "" : ", " + fields) + "}";
    return text + "]";
}

// Each test gets a fresh lab from CliLab, so stores and settings do not carry over from one test
// or table row to the next.
class Apply : public CliLab {
protected:
    // Keeps the number of bridges, which Stores passes to LoggedStores along with the simulator. A
    // test that counts stores therefore calls this first.
    void Start(const std::vector<std::string>& bridges) {
        StartBridges(bridges);
        bridgeCount_ = bridges.size();
    }
    // Writes the file into the lab's folder and runs apply there on it, with the options.
    CliRun ApplyFile(const std::string& text, const std::string& options = "") {
        // The stream is a temporary, destroyed at the end of this statement, so the text is
        // flushed and the file closed before the shell starts. A second call in the same test
        // replaces the file.
        std::ofstream(folder + "/bench.json") << text;
        // Running inside the folder lets the command name the file without a path, so the expected
        // messages can begin with "bench.json: " although the folder's name differs from run to
        // run.
        return RunShell("cd " + folder + " && orvanelctl apply bench.json " + options);
    }
    // The count runs from the start of the test and not from the last run of the command. A test
    // with two runs compares it with the earlier count to see that nothing more was sent.
    size_t Stores() { return LoggedStores(*simulator, bridgeCount_); }
    // Opens the settings file anew on each call, so it sees what the last orvanelctl process wrote
    // there.
    ActiveBridgeSettings StoredActiveBridge() const {
        RegistryFile store(SettingsPath());
        SettingsKey key(store);
        ActiveBridgeSettings settings;
        ReadActiveBridge(key, settings);
        return settings;
    }

private:
    size_t bridgeCount_ = 0;
};

// A file that apply takes, with bridges A and B heard: what it prints and how many stores the
// bridges were sent.
struct TakenCase {
    // Becomes part of the test's name, so it holds only letters and digits, and no two rows of the
    // table may share one.
    const char* name;
    // The whole text of bench.json, not only its entries.
    std::string file;
    std::string options;
    // All of standard output in order: a line for each bridge in the file, then the summary.
    std::vector<std::string> lines;
    // Not the number of changed fields. A static address and its switch go in one store, as do a
    // bus number and its protocol, so SeveralFieldsOfABridge prints four changes but expects 3
    // stores.
    size_t stores;
};

// GoogleTest finds this by argument-dependent lookup and uses it to show the parameter in its
// messages, so it has to stay in the namespace of TakenCase.
void PrintTo(const TakenCase& c, std::ostream* out) {
    *out << c.name;
}

// Joins the fixture to the table, so that a row has both the lab and its parameter.
class TakenFiles : public Apply, public testing::WithParamInterface<TakenCase> {};

// Uses EXPECT throughout, so a row that fails still shows its status, errors, output and store
// count together.
TEST_P(TakenFiles, StoreOnlyWhatDiffers) {
    Start({kBridgeA, kBridgeB});
    const TakenCase& c = GetParam();
    const CliRun run = ApplyFile(c.file, c.options);
    EXPECT_EQ(run.status, 0);
    // This holds for the rows with --yes too: the warnings that an unconfirmed run prints on
    // standard error are left out once they are confirmed.
    EXPECT_TRUE(run.errors.empty()) << testing::PrintToString(run.errors);
    EXPECT_EQ(run.lines, c.lines);
    EXPECT_EQ(Stores(), c.stores);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TakenFiles,
    testing::Values(
        TakenCase{"EveryFieldAsShowPrintsIt",
                  "[" + kShownA + "]",
                  "",
                  {kMacA + "  unchanged", "1 bridge: 1 unchanged, 0 changed, 0 failed"},
                  0},
        TakenCase{"OnlyTheMac",
                  File({{kMacA, ""}}),
                  "",
                  {kMacA + "  unchanged", "1 bridge: 1 unchanged, 0 changed, 0 failed"},
                  0},
        TakenCase{"NoBridges", "[]", "", {"0 bridges: 0 unchanged, 0 changed, 0 failed"}, 0},
        TakenCase{
            "FieldsLeftOutStayAsTheyAre",
            File({{kMacA, R"("bitRate": 500)"}}),
            "",
            {kMacA + "  changed  bitRate 250 -> 500", "1 bridge: 0 unchanged, 1 changed, 0 failed"},
            1},
        TakenCase{"TwoBridgesEachAField",
                  File({{kMacA, R"("bitRate": 1000)"}, {kMacB, R"("bus": 15)"}}),
                  "",
                  {kMacA + "  changed  bitRate 250 -> 1000", kMacB + "  changed  bus 3 -> 15",
                   "2 bridges: 0 unchanged, 2 changed, 0 failed"},
                  2},
        TakenCase{"SeveralFieldsOfABridge",
                  File({{kMacB, R"("bitRate": 500, "bus": 9, "staticIpEnabled": true,
                                  "staticIp": "198.51.100.77")"}}),
                  "",
                  {kMacB + "  changed  staticIp 0.0.0.0 -> 198.51.100.77  staticIpEnabled "
                           "false -> true  bus 3 -> 9  bitRate 125 -> 500",
                   "1 bridge: 0 unchanged, 1 changed, 0 failed"},
                  3},
        TakenCase{"UpgradeToProtocol2Confirmed",
                  File({{kMacB, R"("protocol": "2.00", "bus": 20)"}}),
                  "--yes",
                  {kMacB + "  changed  bus 3 -> 20  protocol 1.00 -> 2.00",
                   "1 bridge: 0 unchanged, 1 changed, 0 failed"},
                  1},
        TakenCase{"BackToProtocol1",
                  File({{kMacA, R"("protocol": "1.00", "bus": 12)"}}),
                  "",
                  {kMacA + "  changed  bus 5 -> 12  protocol 2.00 -> 1.00",
                   "1 bridge: 0 unchanged, 1 changed, 0 failed"},
                  1},
        TakenCase{"ProtocolAloneKeepsTheNumber",
                  File({{kMacA, R"("protocol": "1.00")"}}),
                  "",
                  {kMacA + "  changed  protocol 2.00 -> 1.00",
                   "1 bridge: 0 unchanged, 1 changed, 0 failed"},
                  1},
        TakenCase{"SameNumberOnEachProtocol",
                  File({{kMacA, R"("bus": 3)"}, {kMacB, R"("bus": 3)"}}),
                  "",
                  {kMacA + "  changed  bus 5 -> 3", kMacB + "  unchanged",
                   "2 bridges: 1 unchanged, 1 changed, 0 failed"},
                  1},
        // The address that show printed may stay in the file: switched off, a bridge keeps
        // none of its own.
        TakenCase{"StaticAddressOff",
                  File({{kMacA, R"("staticIp": "198.51.100.50", "staticIpEnabled": false)"}}),
                  "",
                  {kMacA + "  changed  staticIpEnabled true -> false",
                   "1 bridge: 0 unchanged, 1 changed, 0 failed"},
                  1},
        TakenCase{"StaticAddressOffEverySubnetConfirmed",
                  File({{kMacA, R"("staticIp": "203.0.113.200")"}}),
                  "--yes",
                  {kMacA + "  changed  staticIp 198.51.100.50 -> 203.0.113.200",
                   "1 bridge: 0 unchanged, 1 changed, 0 failed"},
                  1}),
    [](const auto& info) { return std::string(info.param.name); });

// A file that apply refuses, with bridges A and B heard: every reason on standard error, the
// exit status, and no store sent, not even those the file gives rightly.
struct RefusedCase {
    // Used as the test's name under the same limits as in TakenCase.
    const char* name;
    std::string file;
    std::string options;
    // 3 when a bridge in the file is not heard, 2 for the other refusals in the table.
    int status;
    // Every expected line in order, "nothing sent" included where it is printed. The test puts the
    // program's name before each, so the rows leave it out.
    std::vector<std::string> errors;  // after "orvanelctl: "
};

// Needed for this type as well, since the overload for TakenCase does not take it.
void PrintTo(const RefusedCase& c, std::ostream* out) {
    *out << c.name;
}

// A fixture apart from TakenFiles, because a parameterized fixture has one parameter type.
class RefusedFiles : public Apply, public testing::WithParamInterface<RefusedCase> {};

// The bridges are the same as for the taken files, so a refusal comes from the file or its options
// and not from a different bench.
TEST_P(RefusedFiles, SayWhyAndSendNothing) {
    Start({kBridgeA, kBridgeB});
    const RefusedCase& c = GetParam();
    const CliRun run = ApplyFile(c.file, c.options);
    EXPECT_EQ(run.status, c.status);
    std::vector<std::string> errors;
    for (const std::string& error : c.errors) errors.push_back("orvanelctl: " + error);
    // Compares the whole list, so a reason that is missing, extra or out of order fails the row.
    EXPECT_EQ(run.errors, errors);
    // A refused file prints no plan either: standard output stays empty even where another entry
    // in it is right.
    EXPECT_TRUE(run.lines.empty()) << testing::PrintToString(run.lines);
    // This matters most in rows with a right entry beside the wrong one: had apply stored as it
    // went along, bridge B's new bit rate would be counted here.
    EXPECT_EQ(Stores(), 0u);
}

// Bridge B starts at 125 kbps, so this is a real change that would need a store. With 125 here, a
// count of 0 would prove nothing.
const std::string kRightBitRateOfB = R"("bitRate": 500)";

// Errors that begin with bench.json come from reading the file alone; those that begin with a MAC
// come from comparing it with the bridges, and end with a "nothing sent" line. In NotJson, column
// 30 is the brace after the trailing comma. WrongTypes expects its four errors by field name, not
// in file order. --yes answers warnings but does not lift a limit: bus 20 on protocol 1.00 is
// refused with it. In FieldsThatCannotBeSet, firmwareBuild 815 draws no error because the bridge
// reports the same number.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedFiles,
    testing::Values(
        RefusedCase{"NotJson",
                    R"([{"mac": "00-50-C2-00-00-21",}])",
                    "",
                    2,
                    {"bench.json: not JSON: parse error at line 1, column 30: syntax error while "
                     "parsing object key - unexpected '}'; expected string literal"}},
        RefusedCase{"NumberBeyondJson",
                    R"([{"mac": "00-50-C2-00-00-21", "bitRate": 1e999}])",
                    "",
                    2,
                    {"bench.json: not JSON: number overflow parsing '1e999'"}},
        RefusedCase{"NotAnArray",
                    R"({"mac": "00-50-C2-00-00-21"})",
                    "",
                    2,
                    {"bench.json: not a JSON array of bridges, but object"}},
        RefusedCase{"EntryNotAnObject",
                    R"(["00-50-C2-00-00-21"])",
                    "",
                    2,
                    {"bench.json: entry 1: not an object, but string"}},
        RefusedCase{"NoMac", R"([{"bitRate": 250}])", "", 2, {"bench.json: entry 1: no \"mac\""}},
        RefusedCase{"NotAMac",
                    R"([{"mac": "00-50-C2-00-21"}])",
                    "",
                    2,
                    {"bench.json: entry 1: \"mac\" must be a MAC such as \"00-50-C2-00-00-21\", "
                     "not \"00-50-C2-00-21\""}},
        RefusedCase{"UnknownField",
                    File({{kMacA, R"("bitrate": 500)"}}),
                    "",
                    2,
                    {"bench.json: entry 1 (" + kMacA + "): unknown field \"bitrate\""}},
        RefusedCase{
            "WrongTypes",
            File({{kMacA, R"("bitRate": "500", "staticIpEnabled": 1, "bus": 5.0,
                             "staticIp": "198.51.100")"}}),
            "",
            2,
            {"bench.json: entry 1 (" + kMacA + "): \"bitRate\" must be a whole number, not \"500\"",
             "bench.json: entry 1 (" + kMacA + "): \"bus\" must be a whole number or null, not 5.0",
             "bench.json: entry 1 (" + kMacA +
                 "): \"staticIp\" must be an IPv4 address as a string, not \"198.51.100\"",
             "bench.json: entry 1 (" + kMacA +
                 "): \"staticIpEnabled\" must be true or false, not 1"}},
        RefusedCase{"SameBridgeTwice",
                    File({{kMacA, ""}, {"00:50:c2:00:00:21", ""}}),
                    "",
                    2,
                    {"bench.json: entry 2 (" + kMacA + "): the same bridge as entry 1"}},
        RefusedCase{"TwoMadeActive",
                    File({{kMacA, R"("active": true)"}, {kMacB, R"("active": true)"}}),
                    "",
                    2,
                    {"bench.json: entry 2 (" + kMacB +
                     "): \"active\": true, as entry 1 already says: only one bridge is the "
                     "active one"}},
        RefusedCase{"BridgeNotHeard",
                    File({{kMacB, kRightBitRateOfB}, {"00-50-C2-00-09-99", ""}}),
                    "",
                    3,
                    {"no bridge 00-50-C2-00-09-99 heard", "nothing sent"}},
        RefusedCase{"BitRateBeyondItsRange",
                    File({{kMacB, kRightBitRateOfB}, {kMacA, R"("bitRate": 20)"}}),
                    "",
                    2,
                    {kMacA + ": CAN bitrate must be between 50 and 1000.", "nothing sent"}},
        RefusedCase{"BusBeyondProtocol2Range",
                    File({{kMacA, R"("bus": 64)"}, {kMacB, kRightBitRateOfB}}),
                    "",
                    2,
                    {kMacA + ": Bus number must be between 0 and 63.", "nothing sent"}},
        // The protocol left out stays as it is, where the window would offer the upgrade.
        RefusedCase{"Protocol1BusBeyondItsRange",
                    File({{kMacB, R"("bus": 20)"}}),
                    "--yes",
                    2,
                    {kMacB + ": Bus number must be between 0 and 15.", "nothing sent"}},
        RefusedCase{"UpgradeUnconfirmed",
                    File({{kMacB, R"("protocol": "2.00", "bus": 20)"}}),
                    "",
                    2,
                    {kMacB + ": Current bridge protocol version is 1.00.",
                     kMacB + ": Bridge will be upgraded to version 2.00.",
                     "nothing sent: add --yes to confirm"}},
        RefusedCase{"Protocol2WithAProtocol1Number",
                    File({{kMacB, R"("protocol": "2.00", "bus": 7)"}}),
                    "--yes",
                    2,
                    {kMacB + ": a protocol 1.00 bridge goes to 2.00 only with a bus number from "
                             "16 to 63",
                     "nothing sent"}},
        RefusedCase{
            "UnknownProtocol",
            File({{kMacA, R"("protocol": "3.00")"}}),
            "",
            2,
            {kMacA + ": \"protocol\" is \"1.00\" or \"2.00\", not \"3.00\"", "nothing sent"}},
        RefusedCase{"BusNull",
                    File({{kMacA, R"("bus": null)"}}),
                    "",
                    2,
                    {kMacA + ": \"bus\" null cannot be stored: give a number", "nothing sent"}},
        RefusedCase{"StaticAddressOffEverySubnetUnconfirmed",
                    File({{kMacA, R"("staticIp": "203.0.113.200")"}, {kMacB, kRightBitRateOfB}}),
                    "",
                    2,
                    {kMacA + ": Chosen static IP address will not be reachable on this PC.",
                     kMacA + ": Do you wish to proceed?", "nothing sent: add --yes to confirm"}},
        RefusedCase{"StaticAddressWhileSwitchedOff",
                    File({{kMacB, R"("staticIp": "198.51.100.77")"}}),
                    "",
                    2,
                    {kMacB + ": \"staticIp\" is stored only with the static address on: add "
                             "\"staticIpEnabled\": true",
                     "nothing sent"}},
        RefusedCase{"StaticAddressZeroSwitchedOn",
                    File({{kMacB, R"("staticIp": "0.0.0.0", "staticIpEnabled": true)"}}),
                    "",
                    2,
                    {kMacB + ": \"staticIp\" 0.0.0.0 switches the static address off: give "
                             "\"staticIpEnabled\": false instead",
                     "nothing sent"}},
        RefusedCase{"SameStaticAddress",
                    File({{kMacA, R"("staticIp": "198.51.100.77")"},
                          {kMacB, R"("staticIp": "198.51.100.77", "staticIpEnabled": true)"}}),
                    "",
                    2,
                    {kMacA + " and " + kMacB + " would share static address 198.51.100.77",
                     "nothing sent"}},
        RefusedCase{
            "SameBus",
            File({{kMacA, R"("bus": 20)"}, {kMacB, R"("protocol": "2.00", "bus": 20)"}}),
            "--yes",
            2,
            {kMacA + " and " + kMacB + " would share protocol 2.00 bus 20", "nothing sent"}},
        RefusedCase{"FieldsThatCannotBeSet",
                    File({{kMacA, R"("address": "198.51.100.9", "firmwareVersion": "1.04",
                                    "firmwareBuild": 815)"}}),
                    "",
                    2,
                    {kMacA + ": \"address\" cannot be set: the bridge reports \"198.51.100.3\", "
                             "not \"198.51.100.9\"",
                     kMacA + ": \"firmwareVersion\" cannot be set: the bridge reports \"1.03\", "
                             "not \"1.04\"",
                     "nothing sent"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The same file again finds nothing to store: each bridge reports what the first run stored.
TEST_F(Apply, ASecondRunOfTheSameFileSendsNothing) {
    // Both bridges take part so that the second run has to find each kind of stored field
    // unchanged: protocol, bus, bit rate, and a static address switched off on one and on at the
    // other.
    Start({kBridgeA, kBridgeB});
    const std::string file =
        File({{kMacA, R"("protocol": "1.00", "bus": 12, "staticIpEnabled": false)"},
              {kMacB, R"("bitRate": 500, "staticIp": "198.51.100.77", "staticIpEnabled": true)"}});
    const CliRun first = ApplyFile(file);
    // Stops here on failure, since the second run says nothing unless the first one stored
    // everything.
    ASSERT_EQ(first.status, 0) << testing::PrintToString(first.errors);
    const size_t stored = Stores();
    // Two for each bridge: A's protocol with its bus, and A's static address switched off; B's bit
    // rate, and B's static address with its switch.
    EXPECT_EQ(stored, 4u);

    const CliRun second = ApplyFile(file);
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.lines,
              (std::vector<std::string>{kMacA + "  unchanged", kMacB + "  unchanged",
                                        "2 bridges: 2 unchanged, 0 changed, 0 failed"}));
    // The count includes the first run, so an equal count means that the second sent nothing.
    EXPECT_EQ(Stores(), stored);
}

// --check prints the plan, sends nothing and tells by its status whether anything would change.
TEST_F(Apply, CheckPrintsThePlanAndExitsWithFiveWhileChangesArePending) {
    Start({kBridgeA, kBridgeB});
    // 125 is the rate bridge B already has, so only A has a change pending and the plan shows both
    // kinds of line.
    const std::string file = File({{kMacA, R"("bitRate": 500)"}, {kMacB, R"("bitRate": 125)"}});
    const CliRun plan = ApplyFile(file, "--check");
    EXPECT_EQ(plan.status, 5);
    EXPECT_EQ(plan.lines, (std::vector<std::string>{
                              kMacA + "  pending  bitRate 250 -> 500", kMacB + "  unchanged",
                              "2 bridges: 1 unchanged, 1 pending; nothing sent"}));
    EXPECT_EQ(Stores(), 0u);

    // The same file without --check makes the change, so that the next check has nothing left to
    // report.
    ASSERT_EQ(ApplyFile(file).status, 0);
    const CliRun done = ApplyFile(file, "--check");
    EXPECT_EQ(done.status, 0);
    // The summary of a check says "pending" and "nothing sent" even when the count is zero.
    EXPECT_EQ(done.lines.back(), "2 bridges: 2 unchanged, 0 pending; nothing sent");
    // The one store is that of the plain run between the two checks.
    EXPECT_EQ(Stores(), 1u);
}

// The same file goes through --check and then a real run: the check leaves the bridges as they
// were, so the real run still finds both changes.
TEST_F(Apply, JsonTellsEachBridgeAndTheCounts) {
    Start({kBridgeA, kBridgeB});
    const std::string file = File({{kMacA, R"("bitRate": 500, "bus": 7)"}, {kMacB, ""}});
    const nlohmann::json plan = ApplyFile(file, "--check --json").Json();
    EXPECT_EQ(plan["pending"], 1);
    EXPECT_EQ(plan["unchanged"], 1);
    // A plan counts "pending" in place of "changed", so a reader can tell by the keys whether
    // anything was stored.
    EXPECT_FALSE(plan.contains("changed"));
    EXPECT_EQ(plan["bridges"][0]["result"], "pending");

    const CliRun run = ApplyFile(file, "--json");
    EXPECT_EQ(run.status, 0);
    const nlohmann::json done = run.Json();
    // Comparing parsed values leaves spacing and the order of keys free, but not the order within
    // arrays: bridges follow the file, and bus comes before bitRate although the file gives
    // bitRate first. A bridge with nothing to change still has an empty "changes" array.
    EXPECT_EQ(done, nlohmann::json::parse(R"({
        "bridges": [
            {"mac": "00-50-C2-00-00-21", "result": "changed", "changes": [
                {"field": "bus", "old": 5, "new": 7},
                {"field": "bitRate", "old": 250, "new": 500}]},
            {"mac": "00-50-C2-00-00-22", "result": "unchanged", "changes": []}],
        "unchanged": 1, "changed": 1, "failed": 0})"));
}

// What show --json printed, gathered into an array, is a file that changes nothing; edited, it
// changes what was edited.
TEST_F(Apply, WhatShowPrintedEditedIsAValidFile) {
    Start({kBridgeA, kBridgeB});
    nlohmann::json bench = nlohmann::json::array();
    // The order matters: it makes bench[1] bridge B, the one edited below.
    for (const std::string& mac : {kMacA, kMacB})
        bench.push_back(Run({"show", mac, "--json"}).Json());
    // show also prints fields that cannot be set, such as the address and the firmware version.
    // They are accepted here because they equal what the bridge reports.
    const CliRun same = ApplyFile(bench.dump());
    EXPECT_EQ(same.status, 0) << testing::PrintToString(same.errors);
    EXPECT_EQ(same.lines.back(), "2 bridges: 2 unchanged, 0 changed, 0 failed");

    bench[1]["bitRate"] = 1000;
    // The switch has to go with the address: bridge B has its static address off, and an address
    // given while it stays off is refused.
    bench[1]["staticIpEnabled"] = true;
    bench[1]["staticIp"] = "198.51.100.78";
    const CliRun edited = ApplyFile(bench.dump());
    EXPECT_EQ(edited.status, 0) << testing::PrintToString(edited.errors);
    EXPECT_EQ(edited.lines, (std::vector<std::string>{
                                kMacA + "  unchanged",
                                kMacB + "  changed  staticIp 0.0.0.0 -> 198.51.100.78  "
                                        "staticIpEnabled false -> true  bitRate 125 -> 1000",
                                "2 bridges: 1 unchanged, 1 changed, 0 failed"}));
    // One store for the static address with its switch and one for the bit rate. The unedited file
    // added none.
    EXPECT_EQ(Stores(), 2u);
}

// A bridge that does not take its store fails, naming what it reports; the others go on.
TEST_F(Apply, AStoreNotTakenFailsThatBridgeAlone) {
    // The bridge that fails comes first in the file too, so the change on bridge A shows that the
    // run went on after the failure.
    Start({kBridgeA, kBridgeTakesNothing});
    const CliRun run =
        ApplyFile(File({{kMacC, R"("bitRate": 500)"}, {kMacA, R"("bitRate": 500)"}}));
    // A store that fails gives 1, unlike the 2 of a refused file, for which nothing is sent.
    EXPECT_EQ(run.status, 1);
    // The failure is told on standard output in the bridge's own line, with the rate it still
    // reports, 125, beside the 500 asked for. The summary counts it apart from the changed ones.
    EXPECT_EQ(run.lines, (std::vector<std::string>{
                             kMacC + "  failed  " + kMacC +
                                 " reports bit rate 125 kbps, but bit rate 500 kbps was asked",
                             kMacA + "  changed  bitRate 250 -> 500",
                             "2 bridges: 0 unchanged, 1 changed, 1 failed"}));
}

// "active": true writes the settings as activate does; false is taken only beside another
// bridge made active.
TEST_F(Apply, ActiveMovesOnlyToTheBridgeTheFileNames) {
    Start({kBridgeA, kBridgeB});
    // Makes A the active bridge first, so that "active": false asks for a real change.
    ASSERT_EQ(Run({"activate", kMacA}).status, 0);
    const CliRun alone = ApplyFile(File({{kMacA, R"("active": false)"}}));
    EXPECT_EQ(alone.status, 2);
    EXPECT_EQ(alone.errors,
              (std::vector<std::string>{
                  "orvanelctl: " + kMacA +
                      ": \"active\": false cannot be stored: give another bridge \"active\": "
                      "true, or run 'orvanelctl activate --loopback-only'",
                  "orvanelctl: nothing sent"}));
    // The refusal left the settings alone: A is still the active bridge.
    EXPECT_EQ(StoredActiveBridge().busId, kBusIdA);

    // The same false for A is taken now, because B's entry says which bridge becomes active
    // instead.
    const CliRun moved =
        ApplyFile(File({{kMacA, R"("active": false)"}, {kMacB, R"("active": true)"}}));
    EXPECT_EQ(moved.status, 0) << testing::PrintToString(moved.errors);
    // A counts as unchanged although it is no longer active: the move is told once, on the line of
    // the bridge that becomes active.
    EXPECT_EQ(moved.lines, (std::vector<std::string>{
                               kMacA + "  unchanged", kMacB + "  changed  active false -> true",
                               "2 bridges: 1 unchanged, 1 changed, 0 failed"}));
    EXPECT_EQ(StoredActiveBridge().busId, kBusIdB);
}

// A new bus number leaves the active bridge unmarked, as in the window; a file that keeps it
// active makes it active again under its new bus, so that a second run finds nothing to do.
TEST_F(Apply, TheActiveBridgeStaysActiveAcrossANewBus) {
    Start({kBridgeA, kBridgeB});
    // Without this step A would not be active before the run, and its line would not be the bus
    // change alone.
    ASSERT_EQ(Run({"activate", kMacA}).status, 0);
    const std::string file = File({{kMacA, R"("bus": 7, "active": true)"}});
    const CliRun run = ApplyFile(file);
    EXPECT_EQ(run.status, 0) << testing::PrintToString(run.errors);
    // No change of "active" is printed, because A is active both before the run and after it.
    EXPECT_EQ(run.lines.front(), kMacA + "  changed  bus 5 -> 7");
    // The id that the settings must hold for A on bus 7. The output alone would not show that the
    // settings followed the bridge to its new bus.
    EXPECT_EQ(StoredActiveBridge().busId, 0x0056656CFDD60007u);
    EXPECT_EQ(ApplyFile(file).lines.front(), kMacA + "  unchanged");
}

TEST_F(Apply, ReadsTheFileFromStandardInput) {
    Start({kBridgeA});
    // Written here and not through ApplyFile, which would name the file as an argument.
    std::ofstream(folder + "/bench.json") << File({{kMacA, R"("bitRate": 125)"}});
    // The dash stands for standard input. The shell opens the file by its full path, so no change
    // of folder is needed.
    const CliRun run = RunShell("orvanelctl apply - < " + folder + "/bench.json");
    EXPECT_EQ(run.status, 0) << testing::PrintToString(run.errors);
    EXPECT_EQ(run.lines.front(), kMacA + "  changed  bitRate 250 -> 125");
}

// Starts no bridges, as the command fails on the file itself.
TEST_F(Apply, AFileThatCannotBeReadIsNamedWithTheSystemsReason) {
    const CliRun run = RunShell("cd " + folder + " && orvanelctl apply missing.json");
    // The same status as for a file that was read but refused.
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.errors, std::vector<std::string>{
                              "orvanelctl: cannot read missing.json: No such file or directory"});
}

}  // namespace
}  // namespace orvanel::test
