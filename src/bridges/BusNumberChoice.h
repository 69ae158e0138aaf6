#pragma once

#include <cstdint>
#include <string>

namespace orvanel {

// What storing a typed bus number on a bridge comes to. Protocol 1.00 numbers buses 0..15,
// protocol 2.00 buses 0..63; Shift asks a 2.00 bridge to go back to 1.00 numbering.
struct BusNumberChoice {
    enum Kind {
        Store,         // send newBusId
        AskUpgrade,    // a 1.00 bridge would become 2.00: ask first, then send newBusId
        OutOfRange,    // refuse with the range message up to limit
    };
    Kind kind;
    uint64_t newBusId;
    int32_t limit;
};

// busId is the bridge's present bus identifier.
BusNumberChoice ChooseBusNumber(uint64_t busId, int64_t number, bool shiftHeld);

// The range error for a number beyond 0..limit.
std::string BusNumberRangeText(int32_t limit);

}  // namespace orvanel
