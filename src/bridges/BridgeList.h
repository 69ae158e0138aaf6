#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bridges/BridgeEntry.h"
#include "window/Window.h"

namespace orvanel {

// The discovered bridges and their list box, kept line for line: line i always shows entry
// i. The caller holds the main window's lock around every call. The list box on screen
// follows through tasks posted to the window thread, in order, so a receive thread never
// waits for the window; the lines and the selection that the logic reads are the ones kept
// here.
class BridgeList {
public:
    BridgeList(Window& window, int listBoxId) : window_(window), listBoxId_(listBoxId) {}

    const std::vector<BridgeEntry>& entries() const { return entries_; }
    int selection() const { return selection_; }
    // The position of the bridge with this MAC, if it is listed.
    std::optional<int> IndexOf(uint64_t mac) const;

    // A heartbeat: a known MAC only has its age reset; a new bridge is added in order, its
    // line marked when it is the active one. True when a line was inserted.
    bool Heard(const BridgeEntry& heard, int32_t activePort, uint64_t activeBusId);
    // One ageing tick: every entry ages, and those at five ticks go with their lines. True
    // when any went; a removed selection leaves nothing selected.
    bool Age();
    // Rewrites every line with its active mark and selects the line that was selected.
    void Rebuild(int32_t activePort, uint64_t activeBusId);
    void Clear();
    // The user's choice of a line in the list box, on the window thread. The list box lags
    // behind this list by the tasks not yet run, so the line is taken as the bridge it shows
    // there; a bridge gone meanwhile, or no line, leaves nothing selected.
    void TakeUserSelection(int index);

private:
    void InsertLine(int index, uint64_t mac, const std::string& text);
    void DeleteLine(int index);

    Window& window_;
    const int listBoxId_;
    std::vector<BridgeEntry> entries_;
    std::vector<std::string> lines_;
    int selection_ = -1;
    // The MAC of each line in the list box as the tasks run so far left it; only the window
    // thread touches it.
    std::vector<uint64_t> shownMacs_;
};

}  // namespace orvanel
