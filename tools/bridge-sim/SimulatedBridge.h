#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "BridgeOptions.h"
#include "transport/codec/CanFrame.h"

namespace orvanel::bridgesim {

// One bridge without its sockets: what its heartbeats carry, and what it does with each frame
// that arrives over one of its connections. Stores change the settings that later heartbeats
// and replies carry.
class SimulatedBridge {
public:
    explicit SimulatedBridge(const BridgeOptions& options) : settings_(options) {}

    const BridgeOptions& settings() const { return settings_; }

    struct Outcome {
        std::optional<CanFrame> reply = std::nullopt;
        bool closeConnection = false;
        bool abortConnection = false;  // closed with a reset instead
        std::string event = "";  // a log line for what the frame did beyond the usual, or empty
        bool reset = false;      // the bridge restarts
    };
    Outcome Handle(const CanFrame& frame);

    // Its boot loader has read a whole image: from now on it answers with the upgraded
    // version and build, if it has them. Returns a log line for the change, or empty.
    std::string Upgrade();

    // The datagram that goes to the group.
    std::vector<uint8_t> Heartbeat() const;
    // A datagram that forwards frames of the bridge's bus to the group. They are the bus's
    // frames, not messages of the bridge, so they carry no bridge-message flag.
    std::vector<uint8_t> BusFrames(std::span<const CanFrame> frames) const;
    // A frame as this bridge sends it on a connection, behind the header when it is the first
    // thing sent there.
    std::vector<uint8_t> Encode(const CanFrame& frame, bool withHeader) const;

private:
    Outcome Store(const std::array<uint8_t, 8>& data);
    Outcome Query(uint8_t command);
    std::optional<CanFrame> Answer(uint8_t code) const;
    std::string Unknown(uint8_t command) const;

    BridgeOptions settings_;
    std::set<uint8_t> queriedCodes_;
    bool hasReset_ = false;
};

}  // namespace orvanel::bridgesim
