#pragma once

#include <memory>

#include "core/BridgeLink.h"

namespace orvanel::cli {

// For --verbose: a link that shows on standard error every request it sends and every packet
// it receives, then hands each on unchanged.
BridgeLinkFactory TracingLinkFactory(BridgeLinkFactory inner);

}  // namespace orvanel::cli
