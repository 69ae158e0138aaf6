#pragma once

#include <string>
#include <vector>

#include "BenchOptions.h"

namespace orvanel::bridgesim {

// The bench bridges' addresses on their devices while the object lives: added with "ip" in
// the network namespace where the program runs, each with its bench's prefix length, and
// removed again when the object goes.
class BenchAddresses {
public:
    // Throws std::runtime_error, leaving no address added, when one is on an interface of the
    // namespace already or they cannot all be added.
    explicit BenchAddresses(const std::vector<Bench>& benches);
    ~BenchAddresses();
    BenchAddresses(const BenchAddresses&) = delete;
    BenchAddresses& operator=(const BenchAddresses&) = delete;

private:
    // Last added first, so that the first address of a network, which takes the others with
    // it, goes last.
    std::vector<std::string> removals_;
};

}  // namespace orvanel::bridgesim
