#pragma once

#include <cstddef>

namespace orvanel::bridgesim {

// Where a frame's flag byte sits within its 14 bytes. The codec reads this byte into named
// fields and writes it from them, but keeps no bridge-command bit on frames it decodes and
// sets no bridge-message bit on frames it encodes; a bridge needs both, so it touches the
// byte itself.
constexpr size_t kFlagOffset = 4;

}  // namespace orvanel::bridgesim
