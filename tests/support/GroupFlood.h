#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "GroupSender.h"

namespace orvanel::test {

// Sends datagrams to the group from one address of a host, round after round through a list,
// as fast as one thread can, until stopped or until the bound on count or time is reached.
// The list must not be empty.
class GroupFlood {
public:
    GroupFlood(const NetNamespace& host, const std::string& address,
               std::vector<std::vector<uint8_t>> datagrams, uint64_t maxCount,
               std::chrono::milliseconds maxTime);
    ~GroupFlood();
    GroupFlood(const GroupFlood&) = delete;
    GroupFlood& operator=(const GroupFlood&) = delete;

    // False once a bound has ended the flood.
    bool running() const { return !ended_.load(); }
    // The datagrams that have left whole so far.
    uint64_t sent() const { return sent_.load(); }
    // Ends the flood and returns how many datagrams left whole per second of its run.
    double Stop();

private:
    void Run(uint64_t maxCount, std::chrono::milliseconds maxTime);

    GroupSender sender_;
    std::vector<std::vector<uint8_t>> datagrams_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> ended_{false};
    std::atomic<uint64_t> sent_{0};
    std::chrono::steady_clock::duration lasted_{};
    std::thread thread_;  // last: starts once everything above exists
};

}  // namespace orvanel::test
