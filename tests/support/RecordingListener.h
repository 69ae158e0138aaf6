#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "transport/PacketReceivedListener.h"

namespace orvanel::test {

// Keeps a copy of every packet it is given, with the thread that delivered it.
class RecordingListener : public PacketReceivedListener {
public:
    struct Received {
        CanPacket packet;
        std::thread::id thread;
    };

    void OnPacketReceived(CanPacket* packet) override {
        {
            std::lock_guard lock(mutex_);
            received_.push_back({*packet, std::this_thread::get_id()});
        }
        changed_.notify_all();
    }

    // True once at least count packets have arrived, false when the bound runs out first.
    bool WaitForCount(size_t count, std::chrono::milliseconds bound = std::chrono::seconds(5)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, bound, [&] { return received_.size() >= count; });
    }
    std::vector<Received> received() {
        std::lock_guard lock(mutex_);
        return received_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Received> received_;
};

// The first packet delivered from index `from` on that matches, waiting for more as needed
// (about ten seconds at most); `from` moves past it.
template <typename Match>
std::optional<CanPacket> NextPacket(RecordingListener& listener, size_t& from, Match match) {
    for (int waits = 0; waits < 100; ++waits) {
        const auto received = listener.received();
        for (; from < received.size(); ++from)
            if (match(received[from].packet)) return received[from++].packet;
        listener.WaitForCount(received.size() + 1, std::chrono::milliseconds(100));
    }
    return std::nullopt;
}

}  // namespace orvanel::test
