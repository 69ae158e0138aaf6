#pragma once

#include <array>
#include <cstdint>

namespace orvanel {

// One CAN frame as it travels to and from the bridges. All eight data bytes are always kept
// and always carried, whatever the length code says.
class CanFrame {
public:
    static constexpr uint32_t kStandardIdLimit = 0x800;
    static constexpr uint32_t kExtendedIdLimit = 0x20000000;
    static constexpr unsigned kLengthLimit = 16;

    // Both throw OverflowException instead of producing a frame that does not fit the wire.
    CanFrame(uint32_t identifier, bool extended, bool remote, unsigned length, uint64_t dataWord);
    CanFrame(uint32_t identifier, bool extended, unsigned length, uint64_t dataWord);

    uint32_t identifier() const { return identifier_; }
    bool extended() const { return extended_; }
    bool remote() const { return remote_; }
    uint8_t length() const { return length_; }
    // Data byte 0 is the least significant byte, data byte 7 the most significant.
    uint64_t dataWord() const { return dataWord_; }
    std::array<uint8_t, 8> data() const;

private:
    uint32_t identifier_;
    bool extended_;
    bool remote_;
    uint8_t length_;
    uint64_t dataWord_;
};

}  // namespace orvanel
