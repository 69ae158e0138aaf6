/*
 * Reads the kernel's rp_filter value for "all" and then for the given device, leaving out a scope
 * whose file does not yield a number.
 */
#include "platform/ReversePathFilter.h"

#include <fstream>

namespace orvanel::platform {

std::vector<ReversePathSetting> ReadReversePathSettings(const std::string& device) {
    std::vector<ReversePathSetting> settings;
    for (const std::string& scope : {std::string("all"), device}) {
        const std::string place = "/proc/sys/net/ipv4/conf/" + scope + "/rp_filter";
        int value = 0;
        if (std::ifstream(place) >> value) settings.push_back({place, value});
    }
    return settings;
}

}  // namespace orvanel::platform
