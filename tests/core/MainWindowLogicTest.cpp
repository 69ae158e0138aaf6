#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "app/MainWindow.h"
#include "app/MainWindowControls.h"
#include "core/BridgeCoreFixture.h"
#include "support/FakeWindow.h"
#include "support/RecordingLoader.h"

namespace orvanel::test {
namespace {

// The main window's logic on a fake window, over a bridge core on fake bridges. The core's
// events wait in the window's queue until the test runs them, as they wait for the window
// thread.
class MainWindowLogic : public testing::Test {
public:
    MainWindowLogic() { logic.OnInitDialog(window); }
    ~MainWindowLogic() override { logic.OnCancel(); }

    void Click(int line) {
        window.Select(kBridgeList, line);
        logic.OnCommand(kBridgeList);
    }
    void Age() { logic.OnTimer(kAgeingTimer); }
    std::string Shown() const { return window.Text(kBridgeMacEdit); }
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        for (int i = 0; i < window.LineCount(kBridgeList); ++i)
            lines.push_back(window.LineText(kBridgeList, i));
        return lines;
    }

    FakeBridges bridges;
    MemorySettings settings;
    BridgeCore core{settings, bridges.Factory()};
    RecordingLoader loader;
    FakeWindow window;
    MainWindow logic{settings, core, loader};
};

// The screen shows A and C; then the bridges change before the window has shown the change,
// and the user clicks a line of the screen as it still is.
struct ClickCase {
    const char* name;
    std::function<void(MainWindowLogic&)> meanwhile;
    int line;
    std::optional<uint64_t> selected;
};

void PrintTo(const ClickCase& c, std::ostream* out) {
    *out << c.name;
}

class ClickOnALaggingList : public MainWindowLogic,
                            public testing::WithParamInterface<ClickCase> {};

TEST_P(ClickOnALaggingList, SelectsTheBridgeTheLineShowsOrNone) {
    const ClickCase& c = GetParam();
    bridges.Heartbeat(kMacA, Lab(5));
    bridges.Heartbeat(kMacC, Lab(7));
    window.RunPosted();
    c.meanwhile(*this);
    Click(c.line);
    window.RunPosted();
    const std::string expected = c.selected ? MacText(*c.selected) : "";
    EXPECT_EQ(Shown(), expected);
    // The selection stays with its bridge, or stays empty, as bridges come.
    bridges.Heartbeat(kMacD, Lab(1));
    window.RunPosted();
    EXPECT_EQ(Shown(), expected);
    const int line = window.Selection(kBridgeList);
    EXPECT_EQ(line < 0 ? "" : Lines().at(static_cast<size_t>(line)).substr(5), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ClickOnALaggingList,
    testing::Values(ClickCase{"NothingPending", [](MainWindowLogic&) {}, 1, kMacC},
                    ClickCase{"BridgeInsertedInFront",
                              [](MainWindowLogic& t) { t.bridges.Heartbeat(kMacB, Lab(3)); }, 0,
                              kMacA},
                    ClickCase{"ClickedBridgeAgedOut",
                              [](MainWindowLogic& t) {
                                  for (int i = 0; i < 4; ++i) t.Age();
                                  t.bridges.Heartbeat(kMacC, Lab(7));
                                  t.Age();
                              },
                              0, std::nullopt},
                    ClickCase{"AllAgedOut",
                              [](MainWindowLogic& t) {
                                  for (int i = 0; i < 5; ++i) t.Age();
                              },
                              0, std::nullopt},
                    ClickCase{"ListRefreshed",
                              [](MainWindowLogic& t) { t.logic.OnCommand(kRefreshButton); }, 1,
                              std::nullopt},
                    ClickCase{"BesideTheLines", [](MainWindowLogic&) {}, -1, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The fields show the heartbeat at once and the static address once the bridge answers; a
// late answer of a bridge no longer shown changes nothing.
TEST_F(MainWindowLogic, SelectionShowsTheBridgeAndOnlyItsOwnReply) {
    bridges.Heartbeat(kMacA, Lab(5), kProtocol1Bus0 | 3, 250);
    bridges.Heartbeat(kMacB, Lab(3));
    window.RunPosted();
    Click(1);  // A
    EXPECT_EQ(Shown(), "AA-BB-CC-00-00-05");
    EXPECT_EQ(window.Text(kProtocolVersionEdit), "1.00");
    EXPECT_EQ(window.Text(kBusNumberEdit), "3");
    EXPECT_EQ(window.Address(kBridgeAddressIp), Lab(5));
    EXPECT_FALSE(window.IsEnabled(kStaticIpCheck));
    const uint64_t toA = bridges.openConnection;

    Click(0);  // B
    bridges.Reply(StaticIp, {198, 51, 100, 77, 1, 0, 0}, toA);
    bridges.Reply(StaticIp, {198, 51, 100, 33, 1, 0, 0});
    window.RunPosted();
    EXPECT_EQ(Shown(), "AA-BB-CC-00-00-03");
    EXPECT_EQ(window.Address(kStaticIpAddress), Lab(33));
    EXPECT_TRUE(window.IsEnabled(kStaticIpCheck));
    EXPECT_TRUE(window.IsChecked(kStaticIpCheck));
}

// A store starts discovery again: what the core told before it is not shown after it, and
// the list fills from the next heartbeats.
TEST_F(MainWindowLogic, AStoreEmptiesTheListAndItsOlderEventsStayUnshown) {
    bridges.Heartbeat(kMacA, Lab(5));
    window.RunPosted();
    Click(0);
    bridges.Heartbeat(kMacB, Lab(3));  // told, not yet shown
    window.SetText(kBitRateCombo, "250");
    logic.OnCommand(kStoreBitRateButton);
    EXPECT_EQ(bridges.sent.back().address, Lab(5));
    EXPECT_EQ(Bytes(bridges.sent.back().frame), "3: 85 00 FA");
    window.RunPosted();
    EXPECT_TRUE(Lines().empty());
    EXPECT_EQ(Shown(), "");
    EXPECT_EQ(window.timers.count(kReplyTimer), 0u);
    bridges.Heartbeat(kMacB, Lab(3));
    window.RunPosted();
    EXPECT_EQ(Lines(), std::vector<std::string>{"MAC: AA-BB-CC-00-00-03"});
}

// Bridges heard between two restarts that the window has not caught up with belong to the
// first restart's discovery, which the second one ended.
TEST_F(MainWindowLogic, OnlyBridgesHeardAfterTheLastRefreshAreListed) {
    logic.OnCommand(kRefreshButton);
    bridges.Heartbeat(kMacA, Lab(5));
    logic.OnCommand(kRefreshButton);
    bridges.Heartbeat(kMacB, Lab(3));
    window.RunPosted();
    EXPECT_EQ(Lines(), std::vector<std::string>{"MAC: AA-BB-CC-00-00-03"});
}

// A silent bridge: the query goes out twice, then the window says so once and stops asking.
TEST_F(MainWindowLogic, ASilentBridgeIsAskedTwiceThenReported) {
    bridges.Heartbeat(kMacA, Lab(5));
    window.RunPosted();
    Click(0);
    logic.OnTimer(kReplyTimer);
    logic.OnTimer(kReplyTimer);
    window.RunPosted();
    EXPECT_EQ(bridges.sent.size(), 2u);
    std::vector<std::string> warnings;
    for (const auto& m : window.messages)
        if (m.icon == MessageIcon::Warning && m.title == kSettingsTitle) warnings.push_back(m.text);
    // The fake window's bit rate list is empty, so the heartbeat's rate is warned about too.
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            "Unable to process bridge CAN bitrate. Please manually enter bitrate",
                            "Failed to read bridge settings or out of date firmware"}));
    EXPECT_EQ(window.timers.count(kReplyTimer), 0u);
    EXPECT_TRUE(window.IsEnabled(kQueryButton));
}

}  // namespace
}  // namespace orvanel::test
