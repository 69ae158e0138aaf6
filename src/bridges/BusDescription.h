#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orvanel {

// What a bridge's bus identifier says as the user reads it: its protocol version ("1.00",
// "2.00" or "Unrecognised Protocol") and its bus number, which only a known family has.
struct BusDescription {
    std::string protocol;
    std::optional<int> busNumber;
};

BusDescription DescribeBus(uint64_t busId);

}  // namespace orvanel
