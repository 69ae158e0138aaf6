/*
 * Works out what a typed number makes of a bridge's bus identifier, starting from the protocol
 * family it has now. Nothing is sent here: the caller acts on the returned kind.
 */
#include "bridges/BusNumberChoice.h"

#include <cstdio>

#include "bridges/BridgeEntry.h"

namespace orvanel {

namespace {

constexpr int32_t kProtocol1Limit = 15;
constexpr int32_t kProtocol2Limit = 63;

bool InRange(int64_t number, int32_t limit) { return number >= 0 && number <= limit; }

}  // namespace

BusNumberChoice ChooseBusNumber(uint64_t busId, int64_t number, bool shiftHeld) {
    const uint64_t family = busId & kFamilyMask;
    // A negative number wraps here, but n is used only after InRange has passed the signed number.
    const auto n = static_cast<uint64_t>(number);
    if (family == kProtocol1Family) {
        // The low four bits of kProtocol1Bus0 are 0, so 0..15 fit by OR: bus 5 gives an identifier
        // ending in 0x7265.
        if (InRange(number, kProtocol1Limit)) return {BusNumberChoice::Store, kProtocol1Bus0 | n, 0};
        if (InRange(number, kProtocol2Limit))
            return {BusNumberChoice::AskUpgrade, kProtocol2Family | n, kProtocol1Limit};
    } else if (family == kProtocol2Family) {
        if (!shiftHeld && InRange(number, kProtocol2Limit))
            return {BusNumberChoice::Store, kProtocol2Family | n, 0};
        if (shiftHeld && InRange(number, kProtocol1Limit))
            return {BusNumberChoice::Store, kProtocol1Bus0 | n, 0};
    }
    return {BusNumberChoice::OutOfRange, 0, shiftHeld ? kProtocol1Limit : kProtocol2Limit};
}

std::string BusNumberRangeText(int32_t limit) {
    char text[64];
    std::snprintf(text, sizeof text, "Bus number must be between 0 and %d.", limit);
    return text;
}

}  // namespace orvanel
