#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

#include "core/BridgeCore.h"
#include "settings/UserSettings.h"

namespace orvanel::cli {

// The bridge core on the real transport and the window's settings, driven from the
// command's own thread: the core's events are queued as they come, and the command takes
// them one by one with a deadline, while the 300 ms ageing and reply ticks run between them
// as the window's timers would.
class BridgeSession {
public:
    using Clock = std::chrono::steady_clock;

    // Starts hearing the bridges at once; verbose shows every packet on standard error.
    explicit BridgeSession(bool verbose);
    ~BridgeSession();
    BridgeSession(const BridgeSession&) = delete;
    BridgeSession& operator=(const BridgeSession&) = delete;

    BridgeCore& core() { return core_; }
    // The settings the window uses too.
    SettingsBackend& settings() { return *settings_; }

    // Takes the events as they come, until the deadline.
    void ListenUntil(Clock::time_point deadline);
    // The next event, or nothing once the deadline has passed without one.
    std::optional<BridgeEvent> NextEvent(Clock::time_point deadline);
    // Asks the bridge and waits for what comes of it: its reply (StaticIpRead or
    // FirmwareVersionRead), NoReply once the query was repeated and given up, or
    // TransportFailed; nothing when the bridge is not heard.
    std::optional<BridgeEvent> AskAndWait(uint64_t mac, Query query);
    // Waits until the bridge with this MAC is heard: its entry, or nothing by the deadline.
    // Events that come meanwhile are passed over.
    std::optional<BridgeEntry> WaitForBridge(uint64_t mac, Clock::time_point deadline);
    // The transport's last failure, in its own words, once one was taken as an event.
    const std::optional<std::string>& transportFailure() const { return transportFailure_; }

private:
    void RunDueTicks();

    std::unique_ptr<SettingsBackend> settings_;
    BridgeCore core_;
    std::mutex lock_;
    std::condition_variable arrived_;
    std::deque<BridgeEvent> events_;
    Clock::time_point nextAgeing_;
    // While a query waits: the reply tick's time and the bridge that it repeats the query to.
    Clock::time_point nextReply_;
    std::optional<uint64_t> asked_;
    std::optional<std::string> transportFailure_;
};

// The most a command waits for a bridge named on its command line to be heard: a few of its
// heartbeats.
inline constexpr std::chrono::seconds kBridgeWait{3};

}  // namespace orvanel::cli
