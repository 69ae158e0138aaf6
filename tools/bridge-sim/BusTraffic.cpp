/*
 * Works out from the clock how many frames the simulated bus has produced and hands out those not
 * yet taken, cut into datagrams. Nothing runs in between: the caller waits until next() and then
 * calls TakeDue. taken_ counts frames over the object's whole life, while start_ and
 * framesBeforeStart_ mark where the present even stretch began.
 */
#include "BusTraffic.h"

#include <algorithm>

#include "transport/codec/DatagramCodec.h"

namespace orvanel::bridgesim {

namespace {

using std::chrono::nanoseconds;

constexpr std::chrono::milliseconds kGatherTime{1};
constexpr uint32_t kFirstIdentifier = 0x100;
constexpr uint64_t kNanosecondsPerSecond = 1'000'000'000;

CanFrame BusFrame(uint64_t n) {
    const auto identifier = static_cast<uint32_t>(
        kFirstIdentifier + n % (CanFrame::kStandardIdLimit - kFirstIdentifier));
    return CanFrame(identifier, false, 8, n);
}

}  // namespace

BusTraffic::BusTraffic(uint32_t framesPerSecond, Clock::time_point start)
    : rate_(framesPerSecond), start_(start), lastSend_(start) {}

// Whole seconds and the rest apart, so that neither product can overflow.
uint64_t BusTraffic::ProducedSinceStart(Clock::time_point then) const {
    if (then <= start_) return 0;
    const auto elapsed = static_cast<uint64_t>(nanoseconds(then - start_).count());
    return elapsed / kNanosecondsPerSecond * rate_ +
           elapsed % kNanosecondsPerSecond * rate_ / kNanosecondsPerSecond;
}

BusTraffic::Clock::time_point BusTraffic::next() const {
    // The moment the bus completes the frame after the last one taken.
    const uint64_t frame = taken_ - framesBeforeStart_ + 1;
    // Rounded up to the next nanosecond, so that the frame counts as produced at that moment. At 3
    // frames a second, frame 1 is due after 333333334 ns; at 333333333 ns ProducedSinceStart still
    // gives 0, and a caller waking then would take nothing.
    const uint64_t rest = frame % rate_ * kNanosecondsPerSecond;
    const auto produced =
        start_ + std::chrono::seconds(frame / rate_) + nanoseconds((rest + rate_ - 1) / rate_);
    // The later moment wins: a fast bus is held to one send per gather time, a slow one to its
    // next frame.
    return std::max(lastSend_ + kGatherTime,
                    std::chrono::time_point_cast<Clock::duration>(produced));
}

std::vector<std::vector<CanFrame>> BusTraffic::TakeDue(Clock::time_point now) {
    std::vector<std::vector<CanFrame>> datagrams;
    if (now < next()) return datagrams;
    const uint64_t produced = framesBeforeStart_ + ProducedSinceStart(now);
    while (taken_ < produced) {
        std::vector<CanFrame>& frames = datagrams.emplace_back();
        while (taken_ < produced && frames.size() < kMaxFramesPerDatagram)
            frames.push_back(BusFrame(taken_++));
    }
    lastSend_ = now;
    return datagrams;
}

// Numbering goes on from taken_, so the pause leaves no gap in the identifiers and data words a
// receiver sees.
void BusTraffic::Resume(Clock::time_point now) {
    start_ = now;
    framesBeforeStart_ = taken_;
    lastSend_ = now;
}

}  // namespace orvanel::bridgesim
