/*
 * Converts between a MAC address's text form and its number, one octet at a time from the most
 * significant.
 */
#include "MacAddress.h"

#include <charconv>
#include <cstdio>

namespace orvanel::bridgesim {

namespace {

constexpr unsigned kOctets = 6;

}  // namespace

std::optional<uint64_t> ParseMac(std::string_view text) {
    // Six octets of two digits and five dashes make 17 characters, so the reads below stay within
    // the text.
    if (text.size() != kOctets * 3 - 1) return std::nullopt;
    uint64_t mac = 0;
    for (unsigned i = 0; i < kOctets; ++i) {
        const char* first = text.data() + 3 * i;
        if (i > 0 && first[-1] != '-') return std::nullopt;
        unsigned octet = 0;
        const auto [end, error] = std::from_chars(first, first + 2, octet, 16);
        // from_chars stops at the first character that is no hex digit, so "A-" would pass as 0xA
        // without the test of the end.
        if (error != std::errc() || end != first + 2) return std::nullopt;
        mac = (mac << 8) | octet;
    }
    return mac;
}

std::string FormatMac(uint64_t mac) {
    std::string text;
    for (unsigned i = 0; i < kOctets; ++i) {
        char octet[4];
        std::snprintf(octet, sizeof octet, i == 0 ? "%02X" : "-%02X",
                      static_cast<unsigned>((mac >> (8 * (kOctets - 1 - i))) & 0xFF));
        text += octet;
    }
    return text;
}

}  // namespace orvanel::bridgesim
