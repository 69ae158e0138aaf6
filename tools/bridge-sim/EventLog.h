#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace orvanel::bridgesim {

// Writes one event line to stdout and flushes it at once, so that a test reading the pipe
// sees each event as it happens.
void LogLine(const std::string& line);

// Upper-case hex with the given number of digits.
std::string Hex(uint64_t value, int digits);
// Each byte as a space and two upper-case hex digits.
std::string HexBytes(const uint8_t* bytes, size_t count);

}  // namespace orvanel::bridgesim
