#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "bridges/BridgeEntry.h"

namespace orvanel {

// The bridges heard on the group, each once by its MAC, in the list's order; a bridge whose
// heartbeats stop ages out after five ageing ticks.
class BridgeDirectory {
public:
    const std::vector<BridgeEntry>& entries() const { return entries_; }
    const BridgeEntry* Find(uint64_t mac) const;

    // A heartbeat: a known MAC only has its age reset; a new bridge is added in order.
    // Returns the new bridge's position, or nothing when it was known.
    std::optional<size_t> Heard(const BridgeEntry& heard);
    // One ageing tick: every bridge ages, and those at five ticks go. Returns their MACs.
    std::vector<uint64_t> Age();
    void Clear() { entries_.clear(); }

private:
    std::vector<BridgeEntry> entries_;
};

}  // namespace orvanel
