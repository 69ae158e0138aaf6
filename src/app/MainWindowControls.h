#pragma once

// Control IDs of the main window (dialog 102) and of the About box (dialog 100).

namespace orvanel {

enum MainWindowControl : int {
    kSetActiveButton = 1000,
    kBridgeMacEdit = 1006,
    kBridgeAddressIp = 1007,
    kStoreBusNumberButton = 1008,
    kRefreshButton = 1009,
    kBusNumberEdit = 1010,
    kLoadFirmwareButton = 1011,
    kLocalInterfaceIp = 1012,
    kStoreBitRateButton = 1013,
    kFirmwareVersionEdit = 1014,
    kQueryButton = 1015,
    kLoopbackOnlyButton = 1016,
    kProtocolVersionEdit = 1017,
    kStaticIpAddress = 1018,
    kStaticIpCheck = 1019,
    kStoreStaticIpButton = 1020,
    kHiddenStatusLeft = 1022,
    kHiddenStatusRight = 1023,
    kBitRateCombo = 1025,
    kHiddenSortedList = 1026,
    kBridgeList = 1002,
};

constexpr int kAboutOkButton = 1;

// Timers of the main window.
constexpr int kReplyTimer = 1;
constexpr int kAgeingTimer = 2;
constexpr int kTimerPeriodMs = 300;

// Titles of the main window's message boxes: the transport's own errors, and the window's
// messages about a bridge's settings.
constexpr const char* kAppTitle = "Orvanel";
constexpr const char* kSettingsTitle = "VELMORA Orvanel";

// The About item of the window's menu.
constexpr int kAboutCommand = 16;
constexpr const char* kAboutMenuText = "&About Orvanel...";

}  // namespace orvanel
