#pragma once

#include <cstdint>
#include <string>

namespace orvanel {

// A number as the user typed it into a field: leading blanks skipped, an optional sign, the
// digits up to the first other character. Text without leading digits reads as 0. A number
// beyond 32 bits comes back beyond the 32-bit range, so every range check refuses it.
int64_t TypedNumber(const std::string& text);

}  // namespace orvanel
