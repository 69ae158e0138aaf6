/*
 * Maps the program's settings to named numbers under two keys of the store. Each function opens
 * its key, reads or writes, and closes it again, so the SettingsKey passed in holds no key
 * afterwards. Readers replace most missing numbers with defaults, while the bridge writers report
 * a failure in the store's own words.
 */
#include "settings/StoredSettings.h"

#include <algorithm>

#include "bridges/BridgeProtocol.h"
#include "platform/Ipv4.h"

namespace orvanel {

namespace {

const std::string kSettingsKey = "SOFTWARE\\Velmora\\Orvanel";
// The root is not part of these paths; SettingsKey puts it in front.
const std::string kWindowPositionsKey = "SOFTWARE\\Velmora\\Orvanel\\Window Positions";

std::optional<std::string> FailureUnlessWritten(bool written, const SettingsKey& key) {
    if (written) return std::nullopt;
    // Works after CloseKey too, because the backend keeps the words, not the open key.
    return key.LastWriteFailure();
}

}  // namespace

void ReadActiveBridge(SettingsKey& key, ActiveBridgeSettings& settings) {
    uint32_t port = 0, localAddr = 0;
    key.OpenKey(SettingsRoot::CurrentUser, kSettingsKey);
    if (key.QueryDword("port", port) != kSettingsOk) port = 0;
    if (key.QueryDword("localAddr", localAddr) != kSettingsOk) localAddr = 0;
    // Has no fallback to 0 like the two above: with RegistryFile as the store, a missing number
    // leaves busId as the caller set it.
    key.QueryQword("busId", settings.busId);
    key.CloseKey();
    settings.port = static_cast<int32_t>(port);
    settings.localAddr = localAddr;
}

std::optional<std::string> WriteActiveBridge(SettingsKey& key,
                                             const ActiveBridgeSettings& settings) {
    // A failed CreateKey leaves an earlier key held, so the && also keeps the values from being
    // written there.
    const bool written =
        key.CreateKey(SettingsRoot::CurrentUser, kSettingsKey) == kSettingsOk &&
        key.SetNumbers({{"port", NumberWidth::Dword, static_cast<uint32_t>(settings.port)},
                        {"localAddr", NumberWidth::Dword, settings.localAddr},
                        {"busId", NumberWidth::Qword, settings.busId}}) == kSettingsOk;
    key.CloseKey();
    return FailureUnlessWritten(written, key);
}

// Sets the port and address only; a stored busId stays as it is.
std::optional<std::string> WriteLoopbackOnly(SettingsKey& key) {
    const bool written = key.CreateKey(SettingsRoot::CurrentUser, kSettingsKey) == kSettingsOk &&
                         key.SetNumbers({{"port", NumberWidth::Dword, kBridgePort},
                                         {"localAddr", NumberWidth::Dword,
                                          platform::Ipv4FromOctets(127, 0, 0, 1)}}) == kSettingsOk;
    key.CloseKey();
    return FailureUnlessWritten(written, key);
}

bool WriteBusNumber(SettingsKey& key, uint64_t busId, const ActiveBridgeCheck& isChangedBridge) {
    bool isActive = false;
    key.CreateKey(SettingsRoot::CurrentUser, kSettingsKey);
    // The check runs inside the change, so the active bridge cannot be switched between the
    // comparison and the write. Numbers that are missing are compared as 0.
    const int result = key.ChangeNumbers([&](const NumberReader& read) {
        uint64_t activePort = 0, activeBusId = 0;
        read("port", NumberWidth::Dword, activePort);
        read("busId", NumberWidth::Qword, activeBusId);
        isActive = isChangedBridge(static_cast<int32_t>(activePort), activeBusId);
        return isActive ? std::vector<NumberValue>{{"busNum", NumberWidth::Qword, busId}}
                        : std::vector<NumberValue>{};
    });
    key.CloseKey();
    // False means either that the bridge is not the active one or that the store failed.
    return result == kSettingsOk && isActive;
}

std::chrono::milliseconds ReadBlockInterval(SettingsKey& key) {
    uint32_t interval = 0;
    key.OpenKey(SettingsRoot::CurrentUser, kSettingsKey);
    if (key.QueryDword("BlockIntervalMs", interval) != kSettingsOk) interval = 0;
    key.CloseKey();
    // A missing interval gives 0, and a larger one than the limit is cut to it.
    return std::min(std::chrono::milliseconds(interval), kMaxBlockInterval);
}

bool ReadWindowPosition(SettingsKey& key, WindowPosition& position) {
    uint32_t x = 0, y = 0;
    const bool read = key.OpenKey(SettingsRoot::CurrentUser, kWindowPositionsKey) == kSettingsOk &&
                      key.QueryDword("Orvanel(X)", x) == kSettingsOk &&
                      key.QueryDword("Orvanel(Y)", y) == kSettingsOk;
    key.CloseKey();
    // Set only when both coordinates were read, so a half-stored position changes nothing.
    if (read) position = {static_cast<int32_t>(x), static_cast<int32_t>(y)};
    return read;
}

void SaveWindowPosition(SettingsKey& key, WindowPosition position) {
    key.CreateKey(SettingsRoot::CurrentUser, kWindowPositionsKey);
    // Negative coordinates survive as their bit pattern: -8 is stored as dword:fffffff8 and cast
    // back to -8 when read.
    key.SetDword("Orvanel(X)", static_cast<uint32_t>(position.x));
    key.SetDword("Orvanel(Y)", static_cast<uint32_t>(position.y));
    key.CloseKey();
}

}  // namespace orvanel
