#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "BridgeOptions.h"

namespace orvanel::bridgesim {

// One --bench argument: a number of bridges alike but for their MACs and addresses, on one
// device of the namespace. The bridges of all --bench arguments are counted together, from 1
// in the order given; bridge k has the MAC 02-56-4C-BE-00-00 + k. Their addresses count up
// from the first one given, within its network.
struct Bench {
    std::string device;
    uint32_t firstAddress;  // network byte order
    unsigned prefixLength;
    std::vector<BridgeOptions> bridges;
};

// The MAC of bench bridge k, counted from 1.
uint64_t BenchMac(unsigned k);

// Reads "N,address=A.B.C.D/LEN,device=DEV" and any further items of --bridge, which every
// bridge takes, but mac= and address=; bridgesBefore: the bench bridges of the earlier
// --bench arguments. Bridges with a boot loader get seeds counted up from seed= (1 unless
// given), so that a loss takes other packets from each. Throws std::invalid_argument naming
// the item at fault.
Bench ParseBench(const std::string& argument, unsigned bridgesBefore);

}  // namespace orvanel::bridgesim
