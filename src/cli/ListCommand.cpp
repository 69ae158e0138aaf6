/*
 * Prints the bridges that a session hears, either as one list once the deadline has passed or as a
 * running stream of arrivals and departures. RunList builds one Listing, which owns the session,
 * and calls just one of its two ways of printing. Both filter through HeardOn and return an exit
 * status, kFailed when the transport fails. The stream also keeps the MACs it has printed, so that
 * a departure is told only for a bridge the user has seen.
 */
#include <set>
#include <variant>

#include "cli/BridgeSession.h"
#include "cli/CommandSupport.h"
#include "cli/Commands.h"
#include "cli/ExitStatus.h"
#include "cli/Output.h"
#include "platform/Console.h"

// orvanelctl list: the bridges heard within the wait, or, with --watch, each bridge as it
// comes and goes until the user interrupts.

namespace orvanel::cli {

namespace {

// With no interface given every bridge passes; otherwise the name must match exactly, case
// included.
bool HeardOn(const BridgeFields& fields, const std::optional<std::string>& interface) {
    return !interface || fields.interfaceName == *interface;
}

class Listing {
public:
    explicit Listing(const Arguments& arguments)
        : session_(arguments.Has("verbose")),
          interface_(arguments.Value("interface")),
          json_(arguments.Has("json")) {}

    int PrintAt(BridgeSession::Clock::time_point deadline) {
        session_.ListenUntil(deadline);
        // Looked at before anything is printed, so that a failed transport does not pass for an
        // empty list, "[]" in JSON.
        if (session_.transportFailure()) {
            PrintDiagnostic(*session_.transportFailure());
            return kFailed;
        }
        nlohmann::json array = nlohmann::json::array();
        for (const BridgeEntry& bridge : session_.core().bridges()) {
            const BridgeFields fields = Describe(session_, bridge);
            if (!HeardOn(fields, interface_)) continue;
            if (json_)
                array.push_back(fields.Json());
            else
                PrintLine(fields.Line());
        }
        if (json_) PrintJson(array);
        return kDone;
    }

    // Until interrupted (Ctrl-C), which is looked for at least every 100 ms.
    int Watch() {
        platform::CatchInterrupts();
        while (!platform::Interrupted()) {
            const auto event =
                session_.NextEvent(BridgeSession::Clock::now() + std::chrono::milliseconds(100));
            // The wait ran out without an event: back to the loop's condition, to look for an
            // interrupt.
            if (!event) continue;
            if (const auto* added = std::get_if<BridgeAdded>(&*event)) {
                const BridgeFields fields = Describe(session_, added->bridge);
                if (!HeardOn(fields, interface_)) continue;
                shown_.insert(added->bridge.mac);
                Print("heard", fields);
            } else if (const auto* gone = std::get_if<BridgeGone>(&*event)) {
                // The event is used for its MAC alone, so the interface cannot be checked here. A
                // bridge filtered out on arrival was never inserted: erase returns 0 and nothing
                // is printed.
                if (shown_.erase(gone->mac) > 0) PrintGone(gone->mac);
            } else if (const auto* failed = std::get_if<TransportFailed>(&*event)) {
                PrintDiagnostic(failed->text);
                return kFailed;
            }
        }
        return kDone;
    }

private:
    void Print(const char* event, const BridgeFields& fields) {
        if (!json_) return PrintLine(std::string(event) + " " + fields.Line());
        nlohmann::json object = fields.Json();
        object["event"] = event;
        // One object a line, since an array could not be closed while the watching goes on.
        PrintJsonLine(object);
    }
    void PrintGone(uint64_t mac) {
        if (json_)
            PrintJsonLine(nlohmann::json{{"event", "gone"}, {"mac", MacText(mac)}});
        else
            PrintLine("gone " + MacText(mac));
    }

    BridgeSession session_;
    std::optional<std::string> interface_;
    bool json_;
    // The bridges that --watch has printed as heard.
    std::set<uint64_t> shown_;
};

}  // namespace

int RunList(const Arguments& arguments) {
    NoOperands(arguments);
    // Worked out before the session is built, and with --watch too, which then runs without it.
    const auto deadline = ListeningDeadline(arguments);
    Listing listing(arguments);
    if (arguments.Has("watch")) return listing.Watch();
    return listing.PrintAt(deadline);
}

}  // namespace orvanel::cli
