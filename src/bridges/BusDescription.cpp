/*
 * Masks the identifier down to its family to tell the protocol, then reads the bus number from the
 * low 4 bits for 1.00 or the low 16 for 2.00.
 */
#include "bridges/BusDescription.h"

#include "bridges/BridgeProtocol.h"

namespace orvanel {

BusDescription DescribeBus(uint64_t busId) {
    const uint64_t family = busId & kFamilyMask;
    if (family == kProtocol1Family) return {"1.00", static_cast<int>(busId & 0xF)};
    if (family == kProtocol2Family) return {"2.00", static_cast<int>(busId & 0xFFFF)};
    return {"Unrecognised Protocol", std::nullopt};
}

}  // namespace orvanel
