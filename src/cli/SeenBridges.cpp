#include "cli/SeenBridges.h"

#include "platform/Files.h"

namespace orvanel::cli {

std::string SeenBridgesPath() {
    return platform::UserConfigDirectory() + "/Velmora/Orvanel.seen";
}

// A failed write is not told: completion then offers the bridges seen before.
void RememberSeenBridges(const std::vector<BridgeEntry>& bridges) {
    if (bridges.empty()) return;
    std::string lines;
    for (const BridgeEntry& bridge : bridges) lines += MacText(bridge.mac) + "\n";
    platform::ReplaceFile(SeenBridgesPath(), lines, 0600);
}

}  // namespace orvanel::cli
