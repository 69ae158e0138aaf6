#pragma once

// The values the program keeps in the per-user settings store, each read or written as one
// short sequence on an otherwise closed SettingsKey. The active-bridge values are read by
// other CAN software of the same user.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "settings/SettingsKey.h"

namespace orvanel {

struct ActiveBridgeSettings {
    int32_t port = 0;
    uint32_t localAddr = 0;  // network byte order
    uint64_t busId = 0;
};

// Reads "port", "localAddr" and "busId". A port or address that cannot be read becomes 0;
// a bus identifier that cannot be read keeps the value in `settings`.
void ReadActiveBridge(SettingsKey& key, ActiveBridgeSettings& settings);
// "Set as active": port, local address and bus identifier of the chosen bridge, written in
// one step, so that the store never holds the values of two bridges mixed, even with another
// program setting its own at the same time. Nothing once written; else the store's words for
// why not.
std::optional<std::string> WriteActiveBridge(SettingsKey& key,
                                             const ActiveBridgeSettings& settings);
// "Loopback only": the bridges' port and 127.0.0.1, written in one step; the bus identifier
// stays as it is. Nothing once written; else the store's words for why not.
std::optional<std::string> WriteLoopbackOnly(SettingsKey& key);
// Whether the active bridge as the store names it, by its port and bus identifier (0 where a
// value cannot be read), is the bridge that a bus-number change is for.
using ActiveBridgeCheck = std::function<bool(int32_t activePort, uint64_t activeBusId)>;
// The bus identifier that a bus-number change has just given to the active bridge. The check
// is given the active bridge as the store holds it at the write, in the same locked step, so
// that a bridge made active by another program meanwhile never gets this number. True when
// written.
bool WriteBusNumber(SettingsKey& key, uint64_t busId, const ActiveBridgeCheck& isChangedBridge);

// "BlockIntervalMs": the firmware loader's pace, the least time between two blocks it
// serves; 0 (serve each block at once) when it cannot be read. A larger value than
// kMaxBlockInterval is taken as kMaxBlockInterval: a 256 KiB image then still takes under nine
// minutes, where the largest value the setting holds would stall an upgrade for weeks.
inline constexpr std::chrono::milliseconds kMaxBlockInterval{1000};
std::chrono::milliseconds ReadBlockInterval(SettingsKey& key);

struct WindowPosition {
    int32_t x;
    int32_t y;
};
// Both coordinates, or false when either cannot be read.
bool ReadWindowPosition(SettingsKey& key, WindowPosition& position);
void SaveWindowPosition(SettingsKey& key, WindowPosition position);

}  // namespace orvanel
