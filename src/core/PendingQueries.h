#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace orvanel {

// What a bridge can be asked.
enum class Query { StaticIp, FirmwareVersion };

// The queries waiting for their bridge's reply: at most one of each kind. A reply counts only
// when it comes over the connection that the query went out on, so a late reply of a bridge
// asked before is never taken for another's. A query unanswered at one tick of the reply
// timer is sent once more, perhaps to another bridge; at the next tick every waiting query is
// given up.
class PendingQueries {
public:
    // What the reply timer's tick asks for.
    struct Tick {
        enum Kind { Idle, Repeat, GiveUp };
        Kind kind;
        Query query;  // for Repeat: the static address first when both wait
    };

    // A query to the bridge with this MAC went out over this connection; it replaces one of
    // its kind, and the repeat is available again.
    void Asked(Query query, uint64_t mac, uint64_t connection);
    // The repeat went out to the bridge with this MAC over this connection.
    void AskedAgain(Query query, uint64_t mac, uint64_t connection);
    Tick OnTick();
    // A reply of this kind over this connection: the MAC of the bridge asked, once.
    std::optional<uint64_t> TakeReply(Query query, uint64_t connection);
    // Whether a query still waits on this connection.
    bool WaitsOn(uint64_t connection) const;
    // Whether any query still waits.
    bool Waiting() const { return waiting_[0] || waiting_[1]; }
    void Clear();

private:
    struct Asking {
        uint64_t mac;
        uint64_t connection;
    };
    std::optional<Asking>& Of(Query query) { return waiting_[static_cast<size_t>(query)]; }

    std::array<std::optional<Asking>, 2> waiting_;
    bool repeated_ = false;
};

}  // namespace orvanel
