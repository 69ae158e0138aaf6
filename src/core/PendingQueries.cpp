/*
 * Keeps one slot per query kind, with the MAC asked and the connection used, and one repeat flag
 * that both slots share. The caller sends what OnTick names and reports it through AskedAgain, so
 * that TakeReply then matches the new connection.
 */
#include "core/PendingQueries.h"

namespace orvanel {

void PendingQueries::Asked(Query query, uint64_t mac, uint64_t connection) {
    Of(query) = Asking{mac, connection};
    repeated_ = false;
}

void PendingQueries::AskedAgain(Query query, uint64_t mac, uint64_t connection) {
    // An emptied slot stays empty, so a repeat cannot revive a query already answered.
    if (auto& asking = Of(query)) *asking = {mac, connection};
}

PendingQueries::Tick PendingQueries::OnTick() {
    const auto& staticIp = Of(Query::StaticIp);
    const auto& version = Of(Query::FirmwareVersion);
    if (!staticIp && !version) {
        repeated_ = false;
        return {Tick::Idle, Query::StaticIp};
    }
    if (repeated_) {
        Clear();
        return {Tick::GiveUp, Query::StaticIp};
    }
    // With both kinds waiting, this tick repeats the static address alone and the next clears
    // both.
    repeated_ = true;
    return {Tick::Repeat, staticIp ? Query::StaticIp : Query::FirmwareVersion};
}

std::optional<uint64_t> PendingQueries::TakeReply(Query query, uint64_t connection) {
    auto& asking = Of(query);
    if (!asking || asking->connection != connection) return std::nullopt;
    const uint64_t mac = asking->mac;
    asking.reset();
    return mac;
}

bool PendingQueries::WaitsOn(uint64_t connection) const {
    for (const auto& asking : waiting_)
        if (asking && asking->connection == connection) return true;
    return false;
}

void PendingQueries::Clear() {
    waiting_ = {};
    repeated_ = false;
}

}  // namespace orvanel
