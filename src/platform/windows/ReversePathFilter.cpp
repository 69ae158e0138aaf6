#include "platform/ReversePathFilter.h"

namespace orvanel::platform {

// Windows has no such check to set.
std::vector<ReversePathSetting> ReadReversePathSettings(const std::string&) {
    return {};
}

}  // namespace orvanel::platform
