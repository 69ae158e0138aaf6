#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "bridges/BridgeList.h"
#include "support/FakeWindow.h"

namespace orvanel {
namespace {

constexpr int kListBox = 1002;

// MACs as heartbeats carry them; the list orders them B, A, C, D by their last octets.
constexpr uint64_t kA = 0x050000CCBBAA;
constexpr uint64_t kB = 0x030000CCBBAA;
constexpr uint64_t kC = 0x070000CCBBAA;
constexpr uint64_t kD = 0x010000CCBBAA;

void Hear(BridgeList& list, uint64_t mac) {
    list.Heard({mac, 4876, 0x0264330C, 500, 0x016433C6, 0x0056656CFDD60005, 0}, 0, 0);
}

// The screen shows A and C; then the list changes before the window has shown the change,
// and the user clicks a line of the screen as it still is.
struct ClickCase {
    const char* name;
    std::function<void(BridgeList&)> meanwhile;
    int line;
    std::optional<uint64_t> selected;
};

void PrintTo(const ClickCase& c, std::ostream* out) {
    *out << c.name;
}

class ClickOnALaggingList : public testing::TestWithParam<ClickCase> {
protected:
    std::optional<uint64_t> SelectedMac() const {
        const int s = list.selection();
        EXPECT_LT(s, static_cast<int>(list.entries().size()));
        if (s < 0 || s >= static_cast<int>(list.entries().size())) return std::nullopt;
        return list.entries()[static_cast<size_t>(s)].mac;
    }

    test::FakeWindow window;
    BridgeList list{window, kListBox};
};

TEST_P(ClickOnALaggingList, SelectsTheBridgeTheLineShowsOrNone) {
    const ClickCase& c = GetParam();
    Hear(list, kA);
    Hear(list, kC);
    window.RunPosted();
    c.meanwhile(list);
    list.TakeUserSelection(c.line);
    EXPECT_EQ(SelectedMac(), c.selected);
    // The selection stays with its bridge, or stays empty, as bridges come.
    Hear(list, kD);
    window.RunPosted();
    EXPECT_EQ(SelectedMac(), c.selected);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ClickOnALaggingList,
    testing::Values(ClickCase{"NothingPending", [](BridgeList&) {}, 1, kC},
                    ClickCase{"BridgeInsertedInFront", [](BridgeList& l) { Hear(l, kB); }, 0, kA},
                    ClickCase{"ClickedBridgeAgedOut",
                              [](BridgeList& l) {
                                  for (int i = 0; i < 4; ++i) l.Age();
                                  Hear(l, kC);
                                  l.Age();
                              },
                              0, std::nullopt},
                    ClickCase{"AllAgedOut",
                              [](BridgeList& l) {
                                  for (int i = 0; i < 5; ++i) l.Age();
                              },
                              0, std::nullopt},
                    ClickCase{"ListCleared", [](BridgeList& l) { l.Clear(); }, 1, std::nullopt},
                    ClickCase{"BesideTheLines", [](BridgeList&) {}, -1, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvanel
