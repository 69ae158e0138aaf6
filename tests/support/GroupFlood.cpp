/*
 * Runs the flood on its own thread, which starts in the constructor and ends at a bound or when
 * Stop sets the flag. Counters are atomic so that they can be read during the run. The duration is
 * a plain member, which Stop reads only after joining the thread.
 */
#include "GroupFlood.h"

namespace orvanel::test {

GroupFlood::GroupFlood(const NetNamespace& host, const std::string& address,
                       std::vector<std::vector<uint8_t>> datagrams, uint64_t maxCount,
                       std::chrono::milliseconds maxTime)
    : sender_(host, address),
      datagrams_(std::move(datagrams)),
      thread_([this, maxCount, maxTime] { Run(maxCount, maxTime); }) {}

GroupFlood::~GroupFlood() {
    Stop();
}

void GroupFlood::Run(uint64_t maxCount, std::chrono::milliseconds maxTime) {
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + maxTime;
    for (uint64_t i = 0; i < maxCount && !stop_.load(std::memory_order_relaxed); ++i) {
        // The clock is read once per round of a thousand, so that it costs next to nothing.
        if (i % 1000 == 0 && std::chrono::steady_clock::now() > deadline) break;
        // A failed send still uses up one of maxCount but is not counted as sent.
        if (sender_.Send(datagrams_[i % datagrams_.size()]))
            sent_.fetch_add(1, std::memory_order_relaxed);
    }
    lasted_ = std::chrono::steady_clock::now() - start;
    ended_ = true;
}

double GroupFlood::Stop() {
    stop_ = true;
    // The joinable check lets the destructor call Stop again after an explicit Stop.
    if (thread_.joinable()) thread_.join();
    return static_cast<double>(sent_.load()) / std::chrono::duration<double>(lasted_).count();
}

}  // namespace orvanel::test
