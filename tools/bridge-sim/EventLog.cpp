/*
 * Writes event lines and formats numbers and bytes as the hex text used in them.
 */
#include "EventLog.h"

#include <cstdio>
#include <iostream>

namespace orvanel::bridgesim {

void LogLine(const std::string& line) {
    std::cout << line << std::endl;
}

std::string Hex(uint64_t value, int digits) {
    // Room for the 16 digits of a full 64-bit value and the closing zero; digits is a minimum
    // width, so larger values are not cut.
    char text[17];
    std::snprintf(text, sizeof text, "%0*llX", digits, static_cast<unsigned long long>(value));
    return text;
}

std::string HexBytes(const uint8_t* bytes, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += " " + Hex(bytes[i], 2);
    return text;
}

}  // namespace orvanel::bridgesim
