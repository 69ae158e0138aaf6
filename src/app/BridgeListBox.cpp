/*
 * Keeps a list box and a vector of bridges in step, so that a line number is also an index into
 * the vector. Each change is made to both, then Reselect looks the chosen MAC up again and selects
 * the line where that bridge now stands.
 */
#include "app/BridgeListBox.h"

#include <algorithm>

namespace orvanel {

void BridgeListBox::Add(const BridgeEntry& bridge, size_t position, bool active) {
    // A position past the end appends: position 5 in a list of 3 becomes 3.
    const size_t at = std::min(position, bridges_.size());
    bridges_.insert(bridges_.begin() + static_cast<std::ptrdiff_t>(at), bridge);
    window_.InsertLine(listBoxId_, static_cast<int>(at), BridgeListText(bridge, active));
    Reselect();
}

void BridgeListBox::Remove(uint64_t mac) {
    const auto found = std::find_if(bridges_.begin(), bridges_.end(),
                                    [mac](const BridgeEntry& b) { return b.mac == mac; });
    if (found == bridges_.end()) return;
    // The line number comes from the iterator, so it must be worked out before erase invalidates
    // it.
    window_.DeleteLine(listBoxId_, static_cast<int>(found - bridges_.begin()));
    bridges_.erase(found);
    if (selected_ == mac) selected_.reset();
    Reselect();
}

void BridgeListBox::Clear() {
    for (size_t i = 0; i < bridges_.size(); ++i) window_.DeleteLine(listBoxId_, 0);
    bridges_.clear();
    selected_.reset();
    Reselect();
}

void BridgeListBox::MarkActive(int32_t activePort, uint64_t activeBusId) {
    for (size_t i = 0; i < bridges_.size(); ++i) window_.DeleteLine(listBoxId_, 0);
    for (const BridgeEntry& bridge : bridges_)
        window_.InsertLine(listBoxId_, -1,
                           BridgeListText(bridge, IsActiveBridge(bridge, activePort, activeBusId)));
    Reselect();
}

void BridgeListBox::TakeUserSelection() {
    const int line = window_.Selection(listBoxId_);
    selected_.reset();
    if (line >= 0 && line < static_cast<int>(bridges_.size()))
        selected_ = bridges_[static_cast<size_t>(line)].mac;
}

// The pointer leads into the vector, so it must not be kept across Add, Remove or Clear. An empty
// selected_ equals no MAC and gives null.
const BridgeEntry* BridgeListBox::Selected() const {
    const auto found = std::find_if(bridges_.begin(), bridges_.end(),
                                    [this](const BridgeEntry& b) { return b.mac == selected_; });
    return found == bridges_.end() ? nullptr : &*found;
}

std::optional<uint64_t> BridgeListBox::SelectedMac() const {
    const BridgeEntry* chosen = Selected();
    return chosen ? std::optional<uint64_t>(chosen->mac) : std::nullopt;
}

// The list box shows the chosen bridge's line selected, wherever lines moved it.
void BridgeListBox::Reselect() {
    const BridgeEntry* chosen = Selected();
    // The pointer's distance from the start of the vector is the line number; -1 stands for no
    // choice.
    window_.Select(listBoxId_, chosen ? static_cast<int>(chosen - bridges_.data()) : -1);
}

}  // namespace orvanel
