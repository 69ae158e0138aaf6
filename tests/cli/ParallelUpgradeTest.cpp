#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <map>
#include <string>
#include <vector>

#include "cli/UpgradeBenchLab.h"
#include "support/SimulatedBridges.h"

namespace orvanel {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::SpawnedProcess;

// Bridge i's MAC, counted from 0: 00-50-C2-00-01-01 and on.
std::string Mac(size_t i) {
    const char* const digits = "0123456789ABCDEF";
    return std::string("00-50-C2-00-01-") + digits[(i + 1) / 16 % 16] + digits[(i + 1) % 16];
}

// How a bridge of the bench behaves.
enum class Bridge {
    Automatic,       // firmware 1.03, restarted by command, back as 1.04
    Manual,          // firmware 1.02: its button is held while its power is cycled
    StopsAnswering,  // restarted by command; its boot loader never acknowledges block 10
    OldFirmware,     // restarted by command, back with the firmware 1.03 it ran before
    Slow,            // as Automatic, but its boot loader waits 20 ms before each ACK
};

// The events orvanelctl printed, one JSON object a line.
std::vector<json> Events(const SpawnedProcess& program) {
    std::vector<json> events;
    for (const std::string& line : program.lines()) events.push_back(json::parse(line));
    return events;
}

std::vector<json> EventsOf(const std::vector<json>& events, const std::string& kind) {
    std::vector<json> chosen;
    std::ranges::copy_if(events, std::back_inserter(chosen),
                         [&](const json& event) { return event["event"] == kind; });
    return chosen;
}

// The bench's bridges run by one simulator, each with its boot loader on a link of its own;
// orvanelctl upgrades them, its events as JSON, each boot loader at an address of its own
// from 198.51.100.60 on.
class ParallelUpgrade : public test::UpgradeBenchLab {
protected:
    ParallelUpgrade() : UpgradeBenchLab(8) {}

    void StartBridges(const std::vector<Bridge>& bridges) {
        std::vector<std::string> items;
        for (size_t i = 0; i < bridges.size(); ++i) {
            std::string item =
                "mac=" + Mac(i) + ",address=" + BridgeAddress(i) + "," + LoaderItems(i, image);
            switch (bridges[i]) {
                case Bridge::Automatic:
                    item += ",version=103,upgraded-version=104";
                    break;
                case Bridge::Manual:
                    item += ",version=102,upgraded-version=104,button";
                    break;
                case Bridge::StopsAnswering:
                    item += ",version=103,upgraded-version=104,drop-ack=10";
                    break;
                case Bridge::OldFirmware:
                    item += ",version=103";
                    break;
                case Bridge::Slow:
                    item += ",version=103,upgraded-version=104,delay=20";
                    break;
            }
            items.push_back(item);
        }
        simulator = test::StartBridges(bridgesHost, items);
    }
    // orvanelctl upgrade of the first `count` bridges with these options besides.
    std::unique_ptr<SpawnedProcess> Upgrade(size_t count, const std::vector<std::string>& options) {
        std::vector<std::string> arguments = {"upgrade", image};
        for (size_t i = 0; i < count; ++i) arguments.push_back(Mac(i));
        arguments.insert(arguments.end(), {"--temp-ip", "198.51.100.60", "--json"});
        arguments.insert(arguments.end(), options.begin(), options.end());
        return Orvanelctl(arguments);
    }
    // Each bridge's result text, by its MAC.
    static std::map<std::string, std::string> Results(const std::vector<json>& events) {
        std::map<std::string, std::string> results;
        for (const json& result : EventsOf(events, "result")) {
            EXPECT_FALSE(results.contains(result["mac"])) << "told twice: " << result;
            results[result["mac"]] = result["text"];
        }
        return results;
    }
    bool BootLoaderRead(size_t i) {
        return simulator->HasLogged("boot " + Mac(i) + " done 29000 bytes", 10ms);
    }

    std::string image = WriteImage("firmware.kbf");
    std::unique_ptr<SpawnedProcess> simulator;
};

// Two bridges whose transfers overlapped: each one's progress was told between two of the
// other's.
bool TransfersOverlapped(const std::vector<json>& events) {
    std::map<std::string, std::pair<size_t, size_t>> spans;  // first and last progress event
    for (size_t i = 0; i < events.size(); ++i) {
        if (events[i]["event"] != "progress") continue;
        auto [span, fresh] = spans.try_emplace(events[i]["mac"], i, i);
        span->second.second = i;
    }
    for (const auto& [mac, span] : spans)
        for (const auto& [other, otherSpan] : spans)
            if (mac != other && span.first < otherSpan.first && otherSpan.first < span.second)
                return true;
    return false;
}

// Eight bridges at once: restarted by command or by hand (the user holds their buttons once
// told), one whose boot loader stops answering mid-way and one that comes back with the
// firmware it ran before. Each boot loader served checks its image byte for byte; the
// transfers run side by side; the two failures are told as failures, in the summary too, and
// the exit status is that of a failure.
TEST_F(ParallelUpgrade, EightBridgesAtOnce) {
    const std::vector<Bridge> bench = {
        Bridge::Automatic,      Bridge::Manual,      Bridge::Automatic, Bridge::Manual,
        Bridge::StopsAnswering, Bridge::OldFirmware, Bridge::Automatic, Bridge::Manual};
    StartBridges(bench);
    const auto program = Upgrade(8, {"--parallel", "8", "--wait", "20"});
    for (int manual = 0; manual < 3; ++manual)
        ASSERT_FALSE(program->WaitForLine("{\"event\":\"instruction\"", 15s).empty());
    simulator->Signal(SIGUSR2);  // every manual bridge's button held while its power is cycled
    ASSERT_FALSE(program->WaitForLine("{\"event\":\"summary\"", 60s).empty());
    EXPECT_EQ(program->WaitForExit(), 1);

    const std::vector<json> events = Events(*program);
    EXPECT_TRUE(TransfersOverlapped(events));
    const auto results = Results(events);
    for (size_t i = 0; i < bench.size(); ++i) {
        if (bench[i] == Bridge::StopsAnswering) {
            EXPECT_EQ(results.at(Mac(i)), "No answer from bridge at block 10");
            EXPECT_FALSE(BootLoaderRead(i));
        } else if (bench[i] == Bridge::OldFirmware) {
            EXPECT_EQ(results.at(Mac(i)), "Done: firmware 1.03 (1), unchanged");
            EXPECT_TRUE(BootLoaderRead(i));
        } else {
            EXPECT_EQ(results.at(Mac(i)), "Done: firmware 1.04 (1)") << Mac(i);
            EXPECT_TRUE(BootLoaderRead(i)) << Mac(i);
        }
    }
    const json summary = EventsOf(events, "summary").at(0);
    EXPECT_EQ(summary["upgraded"], 6);
    EXPECT_EQ(summary["failed"], 2);
    ASSERT_EQ(summary["bridges"].size(), 8u);
    for (size_t i = 0; i < bench.size(); ++i) {
        EXPECT_EQ(summary["bridges"][i]["mac"], Mac(i));
        EXPECT_EQ(summary["bridges"][i]["upgraded"],
                  bench[i] != Bridge::StopsAnswering && bench[i] != Bridge::OldFirmware);
    }
    // Only the bridges whose firmware restarts on command were sent the restart command.
    for (size_t i = 0; i < bench.size(); ++i)
        EXPECT_EQ(simulator->HasLogged("reset " + Mac(i), 10ms), bench[i] != Bridge::Manual)
            << Mac(i);
}

// Which bridges begin: with --canary the first alone, and the others only once it is back with
// its new firmware; with --max-failures none after that many failed. Those that never begin
// are named with the reason, and nothing is sent to them.
struct StartingCase {
    const char* name;
    std::vector<std::string> options;
    std::vector<Bridge> bench;
    std::vector<std::string> results;  // by bridge
    int status;
};

void PrintTo(const StartingCase& c, std::ostream* out) {
    *out << c.name;
}

class StartingRules : public ParallelUpgrade, public testing::WithParamInterface<StartingCase> {};

TEST_P(StartingRules, DecideWhichBridgesBegin) {
    const StartingCase& c = GetParam();
    StartBridges(c.bench);
    const auto program = Upgrade(c.bench.size(), c.options);
    ASSERT_FALSE(program->WaitForLine("{\"event\":\"summary\"", 60s).empty());
    EXPECT_EQ(program->WaitForExit(), c.status);
    const std::vector<json> events = Events(*program);
    const auto results = Results(events);
    for (size_t i = 0; i < c.bench.size(); ++i) {
        EXPECT_EQ(results.at(Mac(i)), c.results[i]) << Mac(i);
        if (c.results[i].starts_with("not started")) {
            EXPECT_FALSE(simulator->HasLogged("reset " + Mac(i), 10ms));
            EXPECT_TRUE(std::ranges::none_of(EventsOf(events, "bridge"), [&](const json& event) {
                return event["mac"] == Mac(i);
            }));
        }
    }
    // With --canary, no other bridge begins before the first one's end.
    const auto firstResult =
        std::ranges::find(events, json("result"), [](const json& e) { return e["event"]; });
    const auto secondBegun = std::ranges::find_if(
        events, [](const json& e) { return e["event"] == "bridge" && e["mac"] != Mac(0); });
    if (std::ranges::find(c.options, "--canary") != c.options.end()) {
        EXPECT_LT(firstResult - events.begin(), secondBegun - events.begin());
    }
}

const std::string kUpgraded = "Done: firmware 1.04 (1)";
const std::string kUnchanged = "Done: firmware 1.03 (1), unchanged";

INSTANTIATE_TEST_SUITE_P(
    Cases, StartingRules,
    testing::Values(
        StartingCase{"CanaryUpgradedThenTheOthersAtOnce",
                     {"--canary", "--parallel", "8"},
                     {Bridge::Automatic, Bridge::Automatic, Bridge::Automatic},
                     {kUpgraded, kUpgraded, kUpgraded},
                     0},
        StartingCase{"CanaryFailedAndNoOtherBegins",
                     {"--canary", "--parallel", "8"},
                     {Bridge::OldFirmware, Bridge::Automatic, Bridge::Automatic},
                     {kUnchanged, "not started: the first bridge was not upgraded (--canary)",
                      "not started: the first bridge was not upgraded (--canary)"},
                     1},
        StartingCase{
            "MaxFailuresReached",
            {"--parallel", "1", "--max-failures", "2"},
            {Bridge::OldFirmware, Bridge::Automatic, Bridge::OldFirmware, Bridge::Automatic},
            {kUnchanged, kUpgraded, kUnchanged, "not started: 2 bridges failed (--max-failures 2)"},
            1}),
    [](const auto& info) { return std::string(info.param.name); });

// Ctrl-C in the middle, with two transfers under way, a bridge whose boot loader the user has
// yet to start, and one not yet begun: the transfers go on to their end, but the bridges are
// not followed back; the wait for the boot loader stops at once; nothing more begins. Each
// bridge's state is told once, and the summary names all four.
TEST_F(ParallelUpgrade, CtrlCLetsTransfersEndAndTellsEveryBridge) {
    StartBridges({Bridge::Slow, Bridge::Slow, Bridge::Manual, Bridge::Automatic});
    const auto program = Upgrade(4, {"--parallel", "3"});
    for (const size_t i : {0, 1}) {
        ASSERT_FALSE(
            program->WaitForLine("{\"event\":\"progress\",\"mac\":\"" + Mac(i), 15s).empty());
    }
    ASSERT_TRUE(program->HasLogged("{\"event\":\"instruction\",\"mac\":\"" + Mac(2)));
    program->Signal(SIGINT);
    ASSERT_FALSE(program->WaitForLine("{\"event\":\"summary\"", 20s).empty());
    EXPECT_EQ(program->WaitForExit(), 1);

    const std::vector<json> events = Events(*program);
    const auto results = Results(events);
    const std::string notConfirmed =
        "interrupted after its image was sent, before its firmware was confirmed";
    EXPECT_EQ(results, (std::map<std::string, std::string>{
                           {Mac(0), notConfirmed},
                           {Mac(1), notConfirmed},
                           {Mac(2), "interrupted while waiting for its boot loader"},
                           {Mac(3), "not started: interrupted"}}));
    EXPECT_TRUE(BootLoaderRead(0));
    EXPECT_TRUE(BootLoaderRead(1));
    const json summary = EventsOf(events, "summary").at(0);
    EXPECT_EQ(summary["upgraded"], 0);
    EXPECT_EQ(summary["interrupted"], 3);
    EXPECT_EQ(summary["notStarted"], 1);
    EXPECT_EQ(summary["bridges"].size(), 4u);
    EXPECT_EQ(events.back()["event"], "summary");
    EXPECT_FALSE(simulator->HasLogged("reset " + Mac(3), 10ms));
}

}  // namespace
}  // namespace orvanel
