/*
 * Tracks the bridges heard and mirrors them into a list box. A line change is made at once in the
 * state kept here, then repeated on the box by a posted task. Each task's line number assumes the
 * tasks posted before it have run, and each holds a pointer to this list, which must outlive them.
 */
#include "bridges/BridgeList.h"

#include <algorithm>

namespace orvanel {

namespace {
constexpr int32_t kAgeLimit = 5;
}

bool BridgeList::Heard(const BridgeEntry& heard, int32_t activePort, uint64_t activeBusId) {
    for (BridgeEntry& entry : entries_) {
        if (entry.mac == heard.mac) {
            entry.age = 0;
            return false;
        }
    }
    entries_.push_back(heard);
    // Only the new entry moves, ending behind any with an equal key, so inserting one line keeps
    // lines and entries in step.
    std::stable_sort(entries_.begin(), entries_.end(), CompareBridges);
    const auto at = std::find_if(entries_.begin(), entries_.end(),
                                 [&heard](const BridgeEntry& e) { return e.mac == heard.mac; });
    const int index = static_cast<int>(at - entries_.begin());
    InsertLine(index, at->mac, BridgeListText(*at, IsActiveBridge(*at, activePort, activeBusId)));
    return true;
}

bool BridgeList::Age() {
    bool removed = false;
    for (size_t i = 0; i < entries_.size();) {
        // An entry goes on its fifth tick without a heartbeat; its successor then slides into
        // position i, so i stays.
        if (++entries_[i].age < kAgeLimit) {
            ++i;
            continue;
        }
        DeleteLine(static_cast<int>(i));
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
        removed = true;
    }
    return removed;
}

void BridgeList::Rebuild(int32_t activePort, uint64_t activeBusId) {
    // Deleting the lines drops the selection to -1, but the entries keep their order, so the old
    // index still fits afterwards.
    const int selected = selection_;
    while (!lines_.empty()) DeleteLine(0);
    for (const BridgeEntry& entry : entries_)
        InsertLine(-1, entry.mac,
                   BridgeListText(entry, IsActiveBridge(entry, activePort, activeBusId)));
    selection_ = selected;
    window_.Post([this, selected] { window_.Select(listBoxId_, selected); });
}

std::optional<int> BridgeList::IndexOf(uint64_t mac) const {
    for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].mac == mac) return static_cast<int>(i);
    return std::nullopt;
}

void BridgeList::TakeUserSelection(int index) {
    selection_ = -1;
    if (index < 0 || index >= static_cast<int>(shownMacs_.size())) return;
    selection_ = IndexOf(shownMacs_[static_cast<size_t>(index)]).value_or(-1);
}

void BridgeList::Clear() {
    entries_.clear();
    while (!lines_.empty()) DeleteLine(0);
}

// A line inserted in front of the selection moves the selection with its bridge, as a list
// box does.
void BridgeList::InsertLine(int index, uint64_t mac, const std::string& text) {
    const int at = index < 0 ? static_cast<int>(lines_.size()) : index;
    lines_.insert(lines_.begin() + at, text);
    if (selection_ >= at) ++selection_;
    window_.Post([this, at, mac, text] {
        shownMacs_.insert(shownMacs_.begin() + at, mac);
        window_.InsertLine(listBoxId_, at, text);
    });
}

void BridgeList::DeleteLine(int index) {
    lines_.erase(lines_.begin() + index);
    if (selection_ == index) selection_ = -1;
    else if (selection_ > index) --selection_;
    // The selection is captured by value because it must fit the lines as this task leaves them,
    // not as later changes do.
    window_.Post([this, index, selected = selection_] {
        shownMacs_.erase(shownMacs_.begin() + index);
        window_.DeleteLine(listBoxId_, index);
        window_.Select(listBoxId_, selected);
    });
}

}  // namespace orvanel
