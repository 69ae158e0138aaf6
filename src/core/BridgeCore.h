#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/BridgeDirectory.h"
#include "core/BridgeEvent.h"
#include "core/BridgeLink.h"
#include "core/PendingQueries.h"
#include "core/UpgradedBridge.h"
#include "settings/SettingsKey.h"
#include "settings/StoredSettings.h"

namespace orvanel {

// The bridges as every front end sees them, without a window: the directory of bridges heard
// on the group, the queries to one bridge and their replies, the stores with their rules, the
// active bridge in the settings store, and the restart command for an upgrade. Bridges are
// named by their MAC (as the heartbeat carries it, last octet first). What happens is told
// as events, in order, through the sink given to Start.
//
// Calls come from one front-end thread; packets come from the link's receive threads. One
// lock guards the state; the sink is called under it, from either kind of thread, so it only
// queues the event for the front end's own thread and never calls back into the core.
class BridgeCore : private PacketReceivedListener {
public:
    using EventSink = std::function<void(BridgeEvent)>;

    // What a store came to.
    struct StoreResult {
        enum Kind {
            Sent,        // the request went out; discovery starts again
            BridgeGone,  // the bridge is no longer heard: nothing sent; discovery starts again
            Failed,      // text is the transport's error, also told as TransportFailed: the
                         // request did not reach the bridge; discovery starts again
            Question,    // text asks the user; call again with the answer
            Declined,    // the user said no: nothing sent
            Refused,     // text says why: nothing sent
        };
        Kind kind;
        std::string text;
    };
    // The user's answer to a store's question.
    enum class Answer { NotAsked, Yes, No };

    BridgeCore(SettingsBackend& settings, BridgeLinkFactory makeLink)
        : settingsKey_(settings), makeLink_(std::move(makeLink)) {}
    ~BridgeCore() { Stop(); }
    BridgeCore(const BridgeCore&) = delete;
    BridgeCore& operator=(const BridgeCore&) = delete;

    // Reads the active bridge and starts hearing the bridges.
    void Start(EventSink sink);
    // Stops hearing them and forgets them; no event follows.
    void Stop();
    // Forgets every bridge and query and hears the bridges anew on a new link.
    void RestartDiscovery();
    // One tick of the ageing timer; a busy core skips it rather than wait.
    void Age();

    // The bridges heard now, in the list's order.
    std::vector<BridgeEntry> bridges() const;

    // Asks the bridge; the reply or NoReply follows as an event. False when the bridge is not
    // heard, or the transport failed (told as an event): nothing then waits.
    bool Ask(uint64_t mac, Query query);
    // One tick of the reply timer: repeats an unanswered query once, then gives up. The
    // repeat goes to the selected bridge, which may by then be another than the one asked
    // (a window's selection moves); with none selected, nothing goes out. False once nothing
    // waits.
    bool RepeatOrGiveUp(std::optional<uint64_t> selected);

    StoreResult StoreBitRate(uint64_t mac, int64_t kbps);
    // Nothing switches the static address off.
    StoreResult StoreStaticIp(uint64_t mac, std::optional<uint32_t> address, Answer answer);
    // backToProtocol1 asks a protocol 2.00 bridge to number its bus as 1.00 again.
    StoreResult StoreBusNumber(uint64_t mac, int64_t number, bool backToProtocol1, Answer answer);
    // What each store checks before it sends, without sending: nothing when it would go out;
    // else its Question, Declined or Refused result. busId: the bridge's present one.
    static std::optional<StoreResult> CheckBitRate(int64_t kbps);
    std::optional<StoreResult> CheckStaticIp(std::optional<uint32_t> address, Answer answer) const;
    static std::optional<StoreResult> CheckBusNumber(uint64_t busId, int64_t number,
                                                     bool backToProtocol1, Answer answer);
    // Sends the bridge into its boot loader, if it is still heard.
    void SendRestartIntoBootLoader(uint64_t mac);

    // After an upgrade: follows the bridge back from its boot loader until the given time,
    // beside any other bridge followed back. Once a heartbeat of it is heard again,
    // CheckUpgradedBridge asks it for the firmware it runs. before: the firmware it ran before
    // the upgrade, where it was read.
    void FollowUpgradedBridge(uint64_t mac, UpgradedBridge::Clock::time_point until,
                              std::optional<FirmwareVersionReply> before);
    // Stops following back every bridge.
    void StopFollowingUpgradedBridge();
    // For a timer: sends a version query when one is due. Nothing while the bridges are still
    // awaited; then a bridge's version, or that it was not back in time, once each, one a call.
    std::optional<UpgradeOutcome> CheckUpgradedBridge(UpgradedBridge::Clock::time_point now);

    // The active bridge: the one that this PC's other CAN software uses.
    void ReadActiveBridge();
    ActiveBridgeSettings activeBridge() const;
    // Each gives nothing once written (SetActive also when the bridge is no longer heard);
    // else the settings store's words for why not, and the active bridge stays as it was.
    std::optional<std::string> SetActive(uint64_t mac);
    std::optional<std::string> SetLoopbackOnly();

    size_t InterfaceAddresses(std::span<uint32_t> addresses) const;
    bool IsOnLocalSubnet(uint32_t address) const;
    // The local interfaces the bridges are heard on; none while the transport is not open.
    std::vector<ListeningInterface> ListeningInterfaces() const;

private:
    void OnPacketReceived(CanPacket* packet) override;
    void TakeReply(const CanPacket& packet);
    void OpenLink();
    void CloseLink();
    // What a request to a bridge came to: the connection it went over; or nothing when the
    // bridge is not heard or there is no link; or nothing and the transport's failure.
    struct SendOutcome {
        std::optional<uint64_t> connection;
        std::optional<std::string> failure;
    };
    // The request to the bridge, if it is heard. A transport failure is reported, and drops
    // every waiting query. The caller holds lock_.
    SendOutcome SendTo(uint64_t mac, const ConfigRequest& request);
    // Sends a store's request and starts discovery again.
    StoreResult SendStore(uint64_t mac, const ConfigRequest& request);
    // What a store came to, once its request was sent or not.
    static StoreResult StoreResultOf(const SendOutcome& outcome);
    StoreResult StoreBusId(uint64_t mac, uint64_t newBusId);
    // Reads the active bridge from the settings store; the caller holds lock_.
    void LoadActiveBridge();
    void Emit(BridgeEvent event);

    mutable std::mutex lock_;
    SettingsKey settingsKey_;
    BridgeLinkFactory makeLink_;
    std::unique_ptr<BridgeLink> link_;
    EventSink sink_;
    BridgeDirectory directory_;
    PendingQueries queries_;
    std::vector<UpgradedBridge> upgraded_;
    ActiveBridgeSettings active_;
    // Set while the link is being closed: its packets are then dropped.
    std::atomic<bool> closing_ = false;
};

}  // namespace orvanel
