#pragma once

#include <string>
#include <vector>

#include "bridges/BridgeEntry.h"

namespace orvanel::cli {

// The MACs of the bridges that orvanelctl heard last, one a line, beside the settings file:
// shell completion offers them.
std::string SeenBridgesPath();
// Replaces the list with these bridges; a run that heard none leaves it as it was.
void RememberSeenBridges(const std::vector<BridgeEntry>& bridges);

}  // namespace orvanel::cli
