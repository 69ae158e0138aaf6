#include "cli/MacArgument.h"

#include <cctype>

namespace orvanel::cli {

// The bridges' MAC number holds the first octet as shown in its lowest byte (see MacText).
std::optional<uint64_t> ParseMac(const std::string& text) {
    constexpr size_t kLength = 17;
    if (text.size() != kLength) return std::nullopt;
    const char separator = text[2];
    if (separator != '-' && separator != ':') return std::nullopt;
    uint64_t mac = 0;
    for (int octet = 0; octet < 6; ++octet) {
        const size_t at = static_cast<size_t>(octet) * 3;
        if (octet < 5 && text[at + 2] != separator) return std::nullopt;
        const char high = text[at], low = text[at + 1];
        if (!std::isxdigit(static_cast<unsigned char>(high)) ||
            !std::isxdigit(static_cast<unsigned char>(low)))
            return std::nullopt;
        const uint64_t value = std::stoul(std::string{high, low}, nullptr, 16);
        mac |= value << (8 * octet);
    }
    return mac;
}

}  // namespace orvanel::cli
