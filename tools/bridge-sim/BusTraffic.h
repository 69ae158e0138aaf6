#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "transport/codec/CanFrame.h"

namespace orvanel::bridgesim {

// The ordinary traffic of a bridge's CAN bus as the bridge forwards it to the group. The bus
// produces frames at an even rate; the bridge gathers them for a millisecond and sends them
// together, as many to a datagram as fit. After a late wake-up it sends the whole backlog at
// once in full datagrams, so the rate holds on average and nothing needs to spin.
//
// Frame n of the bus (counted from 0) has the standard identifier 0x100 + n % 0x700, length
// 8 and n as its data word, so a receiver can see a frame missing or out of order.
class BusTraffic {
public:
    using Clock = std::chrono::steady_clock;

    // framesPerSecond is 1 to kMostFramesPerSecond.
    BusTraffic(uint32_t framesPerSecond, Clock::time_point start);

    static constexpr uint32_t kMostFramesPerSecond = 1'000'000;

    // When the next datagram is due.
    Clock::time_point next() const;
    // The frames produced by now and not yet taken, a datagram's worth each; nothing before
    // next().
    std::vector<std::vector<CanFrame>> TakeDue(Clock::time_point now);
    // Restarts the even rate from now, as a bridge does after its own restart: what the bus
    // carried meanwhile is not forwarded.
    void Resume(Clock::time_point now);

private:
    // Frames the bus has produced from start_ until then.
    uint64_t ProducedSinceStart(Clock::time_point then) const;

    uint32_t rate_;
    Clock::time_point start_;
    uint64_t framesBeforeStart_ = 0;
    uint64_t taken_ = 0;
    Clock::time_point lastSend_;
};

}  // namespace orvanel::bridgesim
