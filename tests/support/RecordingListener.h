#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "PacketReceivedListener.h"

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
    int32_t OnTransferEvent(int32_t, void*) override { return 3; }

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

}  // namespace orvanel::test
