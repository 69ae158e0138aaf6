#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orvanel::bridgesim {

// An option's argument: comma-separated items, each key=value or a bare flag.
struct OptionItem {
    std::string text;  // as given
    std::string key;
    std::string value;  // empty for a flag
};
std::vector<OptionItem> SplitItems(const std::string& argument);

// Keeps every timer sum far from the clock's range.
constexpr uint64_t kLongestDelayMs = 24 * 60 * 60 * 1000;

// Decimal, or hex after 0x; nothing when malformed or outside min..max.
std::optional<uint64_t> ParseNumber(std::string_view text, uint64_t min, uint64_t max);

inline std::invalid_argument BadItem(const std::string& option, const OptionItem& item) {
    return std::invalid_argument("bad item '" + item.text + "' in " + option);
}

template <typename T>
T Required(const std::string& option, const OptionItem& item, const std::optional<T>& value) {
    if (!value) throw BadItem(option, item);
    return *value;
}

}  // namespace orvanel::bridgesim
