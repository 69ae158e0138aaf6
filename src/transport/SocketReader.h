#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/Socket.h"
#include "platform/WakeEvent.h"

namespace orvanel {

// A socket and the thread that reads it. Stop() wakes the thread at once; the socket stays
// open until the thread has been joined, so its descriptor can never be reused under a
// thread that still reads it. Destruction stops and joins.
class SocketReader {
public:
    using Body = std::function<void(SocketReader&)>;

    // Starts the thread; throws std::system_error when no thread can be had.
    SocketReader(platform::Socket socket, Body body);
    ~SocketReader();
    SocketReader(const SocketReader&) = delete;
    SocketReader& operator=(const SocketReader&) = delete;

    platform::Socket& socket() { return socket_; }

    // For the body: blocks until the socket has something to read; false once stopped.
    bool WaitReadable();
    bool stopping() const { return stopping_.load(std::memory_order_acquire); }

    void Stop();
    bool WaitFinishedUntil(std::chrono::steady_clock::time_point deadline);
    bool finished() const;
    bool IsReaderThread() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    void Run(const Body& body);

    platform::Socket socket_;
    platform::WakeEvent wake_;
    std::atomic<bool> stopping_{false};
    mutable std::mutex finishedMutex_;
    std::condition_variable finishedChanged_;
    bool finished_ = false;
    std::thread thread_;  // last: starts once everything above exists
};

}  // namespace orvanel
