/*
 * Keeps the bridges in a sorted vector where a heartbeat sets an entry's age back to zero and each
 * tick raises it; it takes no lock, so BridgeCore calls it under its own.
 */
#include "core/BridgeDirectory.h"

#include <algorithm>

namespace orvanel {

namespace {
constexpr int32_t kAgeLimit = 5;
}

// The pointer leads into the vector: use it before the next Heard, Age or Clear.
const BridgeEntry* BridgeDirectory::Find(uint64_t mac) const {
    const auto found = std::find_if(entries_.begin(), entries_.end(),
                                    [mac](const BridgeEntry& e) { return e.mac == mac; });
    return found == entries_.end() ? nullptr : &*found;
}

// Among bridges that sort alike the one heard first stays first.
std::optional<size_t> BridgeDirectory::Heard(const BridgeEntry& heard) {
    for (BridgeEntry& entry : entries_) {
        if (entry.mac == heard.mac) {
            entry.age = 0;
            return std::nullopt;
        }
    }
    const auto at = std::upper_bound(entries_.begin(), entries_.end(), heard, CompareBridges);
    // Taken before the insert, which may reallocate and invalidate the iterator.
    const auto position = static_cast<size_t>(at - entries_.begin());
    entries_.insert(at, heard);
    return position;
}

std::vector<uint64_t> BridgeDirectory::Age() {
    std::vector<uint64_t> gone;
    std::erase_if(entries_, [&gone](BridgeEntry& entry) {
        // From age 0, four ticks give 1 to 4 and keep the entry; the fifth removes it.
        if (++entry.age < kAgeLimit) return false;
        gone.push_back(entry.mac);
        return true;
    });
    return gone;
}

}  // namespace orvanel
