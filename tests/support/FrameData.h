#pragma once

#include <cstdint>
#include <initializer_list>

namespace orvanel::test {

// A frame's data word from its bytes in wire order (byte 0 first).
inline uint64_t DataWord(std::initializer_list<uint8_t> bytes) {
    uint64_t word = 0;
    unsigned i = 0;
    for (uint8_t byte : bytes) word |= uint64_t{byte} << (8 * i++);
    return word;
}

}  // namespace orvanel::test
