/*
 * Cuts an option's argument into items and reads numbers from their values.
 */
#include "OptionItems.h"

#include <charconv>
#include <sstream>

namespace orvanel::bridgesim {

std::vector<OptionItem> SplitItems(const std::string& argument) {
    std::vector<OptionItem> items;
    std::istringstream stream(argument);
    std::string text;
    // "a,,b" gives three items, the middle one empty, but a comma at the very end adds none.
    while (std::getline(stream, text, ',')) {
        const size_t equals = text.find('=');
        // Without an equals sign the key is the whole text. Only the first sign splits, so "a=b=c"
        // has the value "b=c".
        items.push_back({text, text.substr(0, equals),
                         equals == std::string::npos ? "" : text.substr(equals + 1)});
    }
    return items;
}

std::optional<uint64_t> ParseNumber(std::string_view text, uint64_t min, uint64_t max) {
    int base = 10;
    if (text.starts_with("0x") || text.starts_with("0X")) {
        text.remove_prefix(2);
        base = 16;
    }
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // Empty text, a bare "0x", a sign and trailing characters all fail here, as does a number too
    // large for 64 bits.
    if (error != std::errc() || end != text.data() + text.size() || value < min || value > max)
        return std::nullopt;
    return value;
}

}  // namespace orvanel::bridgesim
