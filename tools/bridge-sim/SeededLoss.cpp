#include "SeededLoss.h"

#include <random>

namespace orvanel::bridgesim {

// The standard fixes both the seed sequence's mixing and the Mersenne twister's output, so the
// same seed drops the same packets with every standard library.
bool SeededLoss::Drops(Kind kind, uint16_t block) {
    const uint32_t nth = counted_[{kind, block}]++;
    if (percent_ == 0) return false;
    std::seed_seq sequence{seed_, static_cast<uint32_t>(kind), uint32_t{block}, nth};
    std::mt19937 generator(sequence);
    return generator() % 100 < percent_;
}

}  // namespace orvanel::bridgesim
