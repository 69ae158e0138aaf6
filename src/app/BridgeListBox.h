#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "bridges/BridgeEntry.h"
#include "window/Window.h"

namespace orvanel {

// The list box of bridges on the window thread: line i shows bridges()[i], as the bridge
// core's events told them. The user's choice is kept by MAC, so it stays with its bridge as
// lines come and go.
class BridgeListBox {
public:
    BridgeListBox(Window& window, int listBoxId) : window_(window), listBoxId_(listBoxId) {}

    void Add(const BridgeEntry& bridge, size_t position, bool active);
    void Remove(uint64_t mac);
    void Clear();
    // Rewrites every line with its mark for the bridge that is active now.
    void MarkActive(int32_t activePort, uint64_t activeBusId);
    // The user chose a line, or none.
    void TakeUserSelection();
    // The chosen bridge, while it is listed.
    const BridgeEntry* Selected() const;
    std::optional<uint64_t> SelectedMac() const;

private:
    void Reselect();

    Window& window_;
    const int listBoxId_;
    std::vector<BridgeEntry> bridges_;
    std::optional<uint64_t> selected_;
};

}  // namespace orvanel
