#include "core/BridgeCore.h"

#include <algorithm>

#include "bridges/BridgeProtocol.h"
#include "transport/IOException.h"

namespace orvanel {

namespace {

ConfigRequest QueryFor(Query query) {
    return query == Query::StaticIp ? QueryStaticIp() : QueryFirmwareVersion();
}

}  // namespace

void BridgeCore::Start(EventSink sink) {
    {
        std::lock_guard lock(lock_);
        sink_ = std::move(sink);
    }
    ReadActiveBridge();
    OpenLink();
}

void BridgeCore::Stop() {
    CloseLink();
    std::lock_guard lock(lock_);
    sink_ = nullptr;
    queries_.Clear();
    directory_.Clear();
}

// The link is made outside the lock and opened inside it: its receive threads, started by
// Open, wait for the lock until the link is in place.
void BridgeCore::OpenLink() {
    std::unique_ptr<BridgeLink> made = makeLink_(*this);
    std::lock_guard lock(lock_);
    link_ = std::move(made);
    try {
        link_->Open();
    } catch (const IOException& e) {
        Emit(TransportFailed{e.Message()});
    }
}

// The link is destroyed, joining its receive threads, without the lock, which a receive
// thread may be waiting for; its packets meanwhile are dropped.
void BridgeCore::CloseLink() {
    closing_ = true;
    std::unique_ptr<BridgeLink> closed;
    {
        std::lock_guard lock(lock_);
        closed = std::move(link_);
    }
    closed.reset();
    closing_ = false;
}

void BridgeCore::RestartDiscovery() {
    CloseLink();
    {
        std::lock_guard lock(lock_);
        queries_.Clear();
        directory_.Clear();
        Emit(BridgesCleared{});
    }
    OpenLink();
}

void BridgeCore::Age() {
    std::unique_lock lock(lock_, std::try_to_lock);
    if (!lock) return;
    for (const uint64_t mac : directory_.Age()) Emit(BridgeGone{mac});
}

// On a receive thread.
void BridgeCore::OnPacketReceived(CanPacket* packet) {
    if (closing_) return;
    std::lock_guard lock(lock_);
    if (!IsHeartbeat(*packet, kClientBusIdMask)) return TakeReply(*packet);
    const BridgeEntry heard = EntryFromHeartbeat(*packet);
    for (UpgradedBridge& upgraded : upgraded_)
        if (upgraded.mac() == heard.mac) upgraded.Heard(heard.address);
    if (const auto position = directory_.Heard(heard))
        Emit(BridgeAdded{heard, *position, IsActiveBridge(heard, active_.port, active_.busId)});
}

// The connection is closed once no query waits on it any more.
void BridgeCore::TakeReply(const CanPacket& packet) {
    const auto data = packet.data();
    if (IsConfigReply(packet, StaticIp)) {
        const auto mac = queries_.TakeReply(Query::StaticIp, packet.connection());
        if (!mac) return;
        Emit(StaticIpRead{*mac, ReadStaticIp(data)});
    } else if (IsConfigReply(packet, FirmwareVersion)) {
        const FirmwareVersionReply reply = ReadFirmwareVersion(data);
        const bool upgradedReplied =
            std::ranges::any_of(upgraded_, [&](UpgradedBridge& upgraded) {
                return upgraded.Replied(packet.connection(), reply);
            });
        const auto mac = queries_.TakeReply(Query::FirmwareVersion, packet.connection());
        if (mac) Emit(FirmwareVersionRead{*mac, reply});
        if (!mac && !upgradedReplied) return;
    } else {
        return;
    }
    const bool upgradedWaits = std::ranges::any_of(upgraded_, [&](const UpgradedBridge& upgraded) {
        return upgraded.WaitsOn(packet.connection());
    });
    if (link_ && !queries_.WaitsOn(packet.connection()) && !upgradedWaits) link_->CloseConnection();
}

bool BridgeCore::Ask(uint64_t mac, Query query) {
    std::lock_guard lock(lock_);
    const auto connection = SendTo(mac, QueryFor(query)).connection;
    if (connection) queries_.Asked(query, mac, *connection);
    return connection.has_value();
}

bool BridgeCore::RepeatOrGiveUp(std::optional<uint64_t> selected) {
    std::lock_guard lock(lock_);
    const PendingQueries::Tick tick = queries_.OnTick();
    switch (tick.kind) {
        case PendingQueries::Tick::Idle:
            return false;
        case PendingQueries::Tick::GiveUp:
            if (link_) link_->CloseConnection();
            Emit(NoReply{});
            return false;
        case PendingQueries::Tick::Repeat:
            if (!selected) return true;
            if (const auto connection = SendTo(*selected, QueryFor(tick.query)).connection)
                queries_.AskedAgain(tick.query, *selected, *connection);
            return true;
    }
    return false;
}

void BridgeCore::FollowUpgradedBridge(uint64_t mac, UpgradedBridge::Clock::time_point until,
                                      std::optional<FirmwareVersionReply> before) {
    std::lock_guard lock(lock_);
    std::erase_if(upgraded_,
                  [mac](const UpgradedBridge& upgraded) { return upgraded.mac() == mac; });
    upgraded_.emplace_back(mac, until, before);
}

void BridgeCore::StopFollowingUpgradedBridge() {
    std::lock_guard lock(lock_);
    upgraded_.clear();
}

// The query goes to the address the bridge's heartbeat came from, which its upgrade may have
// changed. The link has one connection: while a query of the front end waits for its reply,
// the version query waits too, rather than take that connection from it; and the bridges
// followed back are asked one at a time, the one asked longest ago first, so that none waits
// for ever behind one that never answers.
std::optional<UpgradeOutcome> BridgeCore::CheckUpgradedBridge(
    UpgradedBridge::Clock::time_point now) {
    std::lock_guard lock(lock_);
    for (auto upgraded = upgraded_.begin(); upgraded != upgraded_.end(); ++upgraded) {
        if (const auto outcome = upgraded->Outcome(now)) {
            upgraded_.erase(upgraded);
            return outcome;
        }
    }
    if (!link_ || queries_.Waiting() ||
        std::ranges::any_of(upgraded_, [now](const UpgradedBridge& upgraded) {
            return upgraded.AwaitsReply(now);
        }))
        return std::nullopt;
    UpgradedBridge* next = nullptr;
    for (UpgradedBridge& upgraded : upgraded_)
        if (upgraded.DueQuery(now) && (!next || upgraded.AskedBefore(*next))) next = &upgraded;
    if (!next) return std::nullopt;
    try {
        next->Asked(link_->Send(*next->DueQuery(now), QueryFirmwareVersion()), now);
    } catch (const IOException&) {
        next->Asked(0, now);  // asked again a second later
    }
    return std::nullopt;
}

std::vector<BridgeEntry> BridgeCore::bridges() const {
    std::lock_guard lock(lock_);
    return directory_.entries();
}

void BridgeCore::SendRestartIntoBootLoader(uint64_t mac) {
    std::lock_guard lock(lock_);
    SendTo(mac, RestartIntoBootLoader());
}

BridgeCore::SendOutcome BridgeCore::SendTo(uint64_t mac, const ConfigRequest& request) {
    const BridgeEntry* bridge = directory_.Find(mac);
    if (!bridge || !link_) return {};
    try {
        return {link_->Send(bridge->address, request), std::nullopt};
    } catch (const IOException& e) {
        queries_.Clear();
        Emit(TransportFailed{e.Message()});
        return {std::nullopt, e.Message()};
    }
}

void BridgeCore::Emit(BridgeEvent event) {
    if (sink_) sink_(std::move(event));
}

void BridgeCore::ReadActiveBridge() {
    std::lock_guard lock(lock_);
    LoadActiveBridge();
}

// A bus identifier that cannot be read keeps the one known before.
void BridgeCore::LoadActiveBridge() {
    ActiveBridgeSettings read{0, 0, active_.busId};
    orvanel::ReadActiveBridge(settingsKey_, read);
    active_ = read;
}

ActiveBridgeSettings BridgeCore::activeBridge() const {
    std::lock_guard lock(lock_);
    return active_;
}

std::optional<std::string> BridgeCore::SetActive(uint64_t mac) {
    std::lock_guard lock(lock_);
    const BridgeEntry* bridge = directory_.Find(mac);
    if (!bridge) return std::nullopt;
    auto failure =
        WriteActiveBridge(settingsKey_, {bridge->port, bridge->localAddr, bridge->busId});
    if (failure) return failure;
    LoadActiveBridge();
    Emit(ActiveBridgeChanged{active_.port, active_.busId});
    return std::nullopt;
}

std::optional<std::string> BridgeCore::SetLoopbackOnly() {
    std::lock_guard lock(lock_);
    auto failure = WriteLoopbackOnly(settingsKey_);
    if (!failure) LoadActiveBridge();
    return failure;
}

size_t BridgeCore::InterfaceAddresses(std::span<uint32_t> addresses) const {
    std::lock_guard lock(lock_);
    return link_ ? link_->InterfaceAddresses(addresses) : 0;
}

bool BridgeCore::IsOnLocalSubnet(uint32_t address) const {
    std::lock_guard lock(lock_);
    return link_ && link_->IsOnLocalSubnet(address);
}

std::vector<ListeningInterface> BridgeCore::ListeningInterfaces() const {
    std::lock_guard lock(lock_);
    return link_ ? link_->ListeningInterfaces() : std::vector<ListeningInterface>{};
}

}  // namespace orvanel
