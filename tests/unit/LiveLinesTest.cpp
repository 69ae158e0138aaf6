#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/LiveLines.h"

namespace orvanel::cli {
namespace {

// What a terminal shows of the bytes written to it: carriage return, line feed (a new row at
// the bottom), ESC [ K and ESC [ J (clear the row, or the screen, from the cursor on),
// ESC [ n A and ESC [ n B (n rows up or down), and text that overwrites the row from the
// cursor.
std::vector<std::string> Screen(const std::string& bytes) {
    std::vector<std::string> rows(1);
    size_t row = 0, column = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            column = 0;
            if (++row == rows.size()) rows.emplace_back();
        } else if (c == '\033') {
            size_t end = i + 2;
            while (std::isdigit(static_cast<unsigned char>(bytes[end]))) ++end;
            const size_t count = end > i + 2 ? std::stoul(bytes.substr(i + 2, end - i - 2)) : 1;
            if (bytes[end] == 'K' || bytes[end] == 'J')
                rows[row].resize(std::min(rows[row].size(), column));
            if (bytes[end] == 'J') rows.resize(row + 1);
            if (bytes[end] == 'A') row -= count;
            if (bytes[end] == 'B') row += count;
            i = end;
        } else {
            if (rows[row].size() <= column) rows[row].resize(column + 1, ' ');
            rows[row][column++] = c;
        }
    }
    if (rows.back().empty()) rows.pop_back();
    return rows;
}

// The calls made on the live lines, in order, then the screen they leave.
struct LiveCase {
    const char* name;
    std::optional<platform::TerminalSize> size;
    std::function<void(LiveLines&)> calls;
    std::vector<std::string> screen;
};

void PrintTo(const LiveCase& c, std::ostream* out) {
    *out << c.name;
}

class LiveLinesOnATerminal : public testing::TestWithParam<LiveCase> {};

TEST_P(LiveLinesOnATerminal, LeaveTheScreenAsDrawn) {
    std::FILE* terminal = std::tmpfile();
    ASSERT_NE(terminal, nullptr);
    LiveLines lines(terminal, GetParam().size);
    GetParam().calls(lines);
    std::string bytes(static_cast<size_t>(std::ftell(terminal)), '\0');
    std::rewind(terminal);
    ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), terminal), bytes.size());
    std::fclose(terminal);
    EXPECT_EQ(Screen(bytes), GetParam().screen) << testing::PrintToString(bytes);
}

constexpr uint64_t kA = 1, kB = 2, kC = 3, kD = 4;

INSTANTIATE_TEST_SUITE_P(
    Cases, LiveLinesOnATerminal,
    testing::Values(
        LiveCase{"OneLineDrawnAgainInPlace",
                 std::nullopt,
                 [](LiveLines& l) {
                     l.Draw(kA, "A: Loading, block 2/3...");
                     l.Draw(kA, "A: Done");
                 },
                 {"A: Done"}},
        // As a single bridge's progress has always shown: its live line stays as last drawn.
        LiveCase{"ALinesMessageFollowsIt",
                 std::nullopt,
                 [](LiveLines& l) {
                     l.Print(kA, "A: upgrading");
                     l.Draw(kA, "A: Done");
                     l.Print(kA, "A: Done: firmware 1.04 (1)");
                 },
                 {"A: upgrading", "A: Done", "A: Done: firmware 1.04 (1)"}},
        LiveCase{"OneLiveLineABridge",
                 std::nullopt,
                 [](LiveLines& l) {
                     l.Draw(kA, "A: 1");
                     l.Draw(kB, "B: 1");
                     l.Draw(kC, "C: 1");
                     l.Draw(kA, "A: 2");
                     l.Draw(kB, "B: 2");
                 },
                 {"A: 2", "B: 2", "C: 1"}},
        LiveCase{"LinesThatStayGoAboveTheLiveOnes",
                 std::nullopt,
                 [](LiveLines& l) {
                     l.Draw(kA, "A: 1");
                     l.Draw(kB, "B: longer than the line above");
                     l.Print(std::nullopt, "a note");
                     l.Draw(kA, "A: 2");
                 },
                 {"a note", "A: 2", "B: longer than the line above"}},
        LiveCase{"ABridgesMessageTakesItsLiveLineAlong",
                 std::nullopt,
                 [](LiveLines& l) {
                     l.Draw(kA, "A: 1");
                     l.Draw(kB, "B: Done");
                     l.Draw(kC, "C: 1");
                     l.Print(kB, "B: Done: firmware 1.04 (1)");
                     l.Draw(kC, "C: 2");
                     l.Draw(kB, "B: again");
                 },
                 {"B: Done", "B: Done: firmware 1.04 (1)", "A: 1", "C: 2", "B: again"}},
        LiveCase{"TheTopLinesMessage",
                 std::nullopt,
                 [](LiveLines& l) {
                     l.Draw(kA, "A: Done");
                     l.Draw(kB, "B: 1");
                     l.Print(kA, "A: result");
                 },
                 {"A: Done", "A: result", "B: 1"}},
        // Each row one line of the terminal, its last column left free, and no character cut
        // in two.
        LiveCase{"CutToTheTerminalsWidth",
                 platform::TerminalSize{8, 24},
                 [](LiveLines& l) {
                     l.Draw(kA, "A: [#####-----] 5/10");
                     l.Draw(kB, "B: caf\xC3\xA9");
                     l.Print(std::nullopt, "a note longer than the terminal");
                 },
                 {"a note longer than the terminal", "A: [###", "B: caf"}},
        // A terminal of four rows holds a block of three: two live lines and the count of the
        // others, whose lines change unseen.
        LiveCase{"LinesBeyondTheTerminalsHeightAreCounted",
                 platform::TerminalSize{40, 4},
                 [](LiveLines& l) {
                     l.Draw(kA, "A: 1");
                     l.Draw(kB, "B: 1");
                     l.Draw(kC, "C: 1");
                     l.Draw(kD, "D: 1");
                     l.Draw(kD, "D: 2");
                     l.Draw(kB, "B: 2");
                 },
                 {"A: 1", "B: 2", "... and 2 more"}},
        LiveCase{"ACountedLineShowsOnceAnotherLeaves",
                 platform::TerminalSize{40, 4},
                 [](LiveLines& l) {
                     l.Draw(kA, "A: 1");
                     l.Draw(kB, "B: 1");
                     l.Draw(kC, "C: 1");
                     l.Draw(kD, "D: 1");
                     l.Draw(kD, "D: 2");
                     l.Print(kA, "A: result");
                 },
                 {"A: 1", "A: result", "B: 1", "C: 1", "D: 2"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvanel::cli
