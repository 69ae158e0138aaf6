/*
 * Reads the number by hand in one pass over blanks, sign and digits, so no input makes it fail.
 */
#include "bridges/TypedNumber.h"

#include <algorithm>
#include <cctype>

namespace orvanel {

int64_t TypedNumber(const std::string& text) {
    constexpr int64_t kBeyond32Bits = int64_t{1} << 32;
    size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    const bool negative = at < text.size() && text[at] == '-';
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
    int64_t value = 0;
    // Capping at 2^32 after each digit keeps value * 10 far from overflowing, however many digits
    // follow; 99999999999 ends as 4294967296.
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at)
        value = std::min(value * 10 + (text[at] - '0'), kBeyond32Bits);
    return negative ? -value : value;
}

}  // namespace orvanel
