#pragma once

#include <cstdint>
#include <map>
#include <utility>

namespace orvanel::bridgesim {

// Which of a boot loader's TFTP packets a lossy link drops. Whether the n-th packet of one
// kind and block number goes is decided by the seed alone, so that a run with the same seed
// drops the same packets however the timing falls, and a resent packet has its own chance.
class SeededLoss {
public:
    enum class Kind : uint32_t { Data = 1, Ack = 2 };

    // percent: 0 (none) to 100 (all).
    SeededLoss(unsigned percent, uint32_t seed) : percent_(percent), seed_(seed) {}

    // Counts the packet as one more of its kind and block.
    bool Drops(Kind kind, uint16_t block);

private:
    unsigned percent_;
    uint32_t seed_;
    std::map<std::pair<Kind, uint16_t>, uint32_t> counted_;
};

}  // namespace orvanel::bridgesim
