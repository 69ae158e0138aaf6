#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/BridgeCore.h"
#include "support/FakeBridgeLink.h"
#include "support/MemorySettings.h"

namespace orvanel::test {

// MACs as heartbeats carry them (last octet first), listed in the order D, B, A, C by the
// last three octets as shown; A2 sorts with A, after it.
constexpr uint64_t kMacA = 0x050000CCBBAA;
constexpr uint64_t kMacA2 = 0x050000CCBBAB;
constexpr uint64_t kMacB = 0x030000CCBBAA;
constexpr uint64_t kMacC = 0x070000CCBBAA;
constexpr uint64_t kMacD = 0x010000CCBBAA;

// 198.51.100.x in network byte order, on the fake interface's subnet.
constexpr uint32_t Lab(uint8_t x) {
    return 0x006433C6u | uint32_t{x} << 24;
}

// A frame as "length: data bytes in hex", identifier 1 checked apart.
inline std::string Bytes(const CanFrame& frame) {
    std::string text = std::to_string(frame.length()) + ":";
    char byte[4];
    for (unsigned i = 0; i < frame.length(); ++i) {
        std::snprintf(byte, sizeof byte, " %.2X", frame.data()[i]);
        text += byte;
    }
    return text;
}

// The name of a value under the program's settings key, as the memory store keeps it.
inline std::string Setting(const std::string& name) {
    return "HKEY_CURRENT_USER\\SOFTWARE\\Velmora\\Orvanel\\" + name;
}

// A bridge core over fake bridges, its events recorded in order.
class BridgeCoreTest : public testing::Test {
protected:
    BridgeCoreTest() {
        core.Start([this](BridgeEvent event) { events.push_back(std::move(event)); });
    }

    template <typename Event>
    std::vector<Event> EventsOf() const {
        std::vector<Event> found;
        for (const auto& event : events)
            if (const auto* e = std::get_if<Event>(&event)) found.push_back(*e);
        return found;
    }
    // The requests sent, as "address-octet length: bytes".
    std::vector<std::string> Sent() const {
        std::vector<std::string> lines;
        for (const auto& s : bridges.sent)
            lines.push_back(std::to_string(s.address >> 24) + " " + Bytes(s.frame));
        return lines;
    }
    void AgeOut() {
        for (int tick = 0; tick < 5; ++tick) core.Age();
    }

    FakeBridges bridges;
    MemorySettings settings;
    BridgeCore core{settings, bridges.Factory()};
    std::vector<BridgeEvent> events;
};

}  // namespace orvanel::test
