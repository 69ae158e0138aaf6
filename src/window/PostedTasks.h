#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <utility>

namespace orvanel {

// The tasks posted to a window from any thread, waiting under a lock of their own for the
// window thread, which a binding wakes by its toolkit's means. No toolkit object crosses
// threads.
class PostedTasks {
public:
    // Queues the task; true when the window thread must be woken for it, false when a wake-up
    // is still on its way.
    bool Push(std::function<void()> task) {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
        return !std::exchange(wakePending_, true);
    }

    // On the window thread, when woken: runs the tasks one at a time, in posting order. A task
    // that opens a modal box runs the event loop inside it; tasks posted meanwhile wake it and
    // run there, behind the older ones.
    void RunAll() {
        {
            std::lock_guard lock(mutex_);
            wakePending_ = false;
        }
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard lock(mutex_);
                if (tasks_.empty()) return;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
    }

private:
    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
    bool wakePending_ = false;
};

}  // namespace orvanel
