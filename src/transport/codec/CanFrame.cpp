/*
 * Builds frames whose fields fit the wire and splits their data word into bytes, with both
 * constructors ending in CheckFrame.
 */
#include "transport/codec/CanFrame.h"

#include "transport/codec/OverflowException.h"

namespace orvanel {

namespace {

// The first failing test decides the message, so a standard frame with a 29-bit-sized
// identifier reports the 11-bit limit.
void CheckFrame(uint32_t identifier, bool extended, unsigned length) {
    if (!extended && identifier >= CanFrame::kStandardIdLimit)
        throw OverflowException("Identifier larger than 11 bits");
    // Standard frames get here too, but they have passed the tighter limit above, so an extended
    // one is what fails.
    if (identifier >= CanFrame::kExtendedIdLimit)
        throw OverflowException("Extended identifier larger than 29 bits");
    if (length >= CanFrame::kLengthLimit) throw OverflowException("Length larger than 4 bits");
}

}  // namespace

CanFrame::CanFrame(uint32_t identifier, bool extended, bool remote, unsigned length,
                   uint64_t dataWord)
    : identifier_(identifier),
      extended_(extended),
      remote_(remote),
      length_(static_cast<uint8_t>(length)),
      dataWord_(dataWord) {
    // Checks the parameter and not length_, which is already cut to a byte: a length of 256 would
    // be stored as 0 and pass.
    CheckFrame(identifier, extended, length);
}

CanFrame::CanFrame(uint32_t identifier, bool extended, unsigned length, uint64_t dataWord)
    : CanFrame(identifier, extended, false, length, dataWord) {}

std::array<uint8_t, 8> CanFrame::data() const {
    std::array<uint8_t, 8> bytes{};
    // A data word of 0x0201 gives byte 0 = 0x01, byte 1 = 0x02 and zeros after them.
    for (unsigned i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(dataWord_ >> (8 * i));
    return bytes;
}

}  // namespace orvanel
