/*
 * Runs a caller's body on its own thread. Stop sets a flag and signals the wake-up event, which
 * ends a wait in WaitReadable; Run then marks the end under a mutex for WaitFinishedUntil and
 * finished. The destructor stops first and joins second, since a join alone could block for good.
 */
#include "transport/SocketReader.h"

namespace orvanel {

SocketReader::SocketReader(platform::Socket socket, Body body)
    : socket_(std::move(socket)), thread_([this, body = std::move(body)] { Run(body); }) {}

SocketReader::~SocketReader() {
    Stop();
    if (thread_.joinable()) thread_.join();
}

void SocketReader::Run(const Body& body) {
    // Without a wake-up descriptor the thread could never be stopped, so it does not read.
    if (wake_.valid()) body(*this);
    {
        std::lock_guard lock(finishedMutex_);
        finished_ = true;
    }
    finishedChanged_.notify_all();
}

bool SocketReader::WaitReadable() {
    return !stopping() && platform::WaitReadable(socket_, wake_) == platform::WaitResult::Readable;
}

void SocketReader::Stop() {
    // The exchange lets just the first call signal, so the destructor may follow an explicit Stop.
    if (!stopping_.exchange(true, std::memory_order_acq_rel)) wake_.Signal();
}

bool SocketReader::WaitFinishedUntil(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(finishedMutex_);
    return finishedChanged_.wait_until(lock, deadline, [this] { return finished_; });
}

bool SocketReader::finished() const {
    std::lock_guard lock(finishedMutex_);
    return finished_;
}

}  // namespace orvanel
