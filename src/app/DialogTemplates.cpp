/*
 * Holds the layouts of the main window and the About box as constant tables, one row per control.
 * Each function builds its table on the first call and afterwards returns the same object, so
 * callers may keep the reference for the rest of the run. The window logic reaches controls
 * through the IDs in these rows, so a row and the code that uses its ID have to change together.
 */
#include "app/DialogTemplates.h"

#include "app/MainWindowControls.h"

namespace orvanel {

const DialogTemplate& MainWindowTemplate() {
    using enum ControlKind;
    // The right-hand rows share one grid: labels end at 256 or 257, fields run from 260 to 360,
    // the static IP check box starts at 362 and the Store and Query buttons at 376. A field that
    // moves needs its label and button moved by the same amount. The group boxes span 5 to 184 and
    // 189 to 427 within the width of 432. Labels and group boxes share kNoId, so code cannot
    // address one of them by ID. Rows marked kDisabled start that way; the window logic also
    // disables the bridge's other input controls during initialisation.
    static const DialogTemplate dialog{
        102,
        "Velmora CAN-Ethernet Bridge Configuration",
        432,
        178,
        {
            {kBridgeList, ListBox, "", 11, 15, 167, 136, kStyleNone, {}},
            {kBridgeAddressIp, Ipv4Address, "", 260, 32, 100, 15, kTabStop, {}},
            {kLocalInterfaceIp, Ipv4Address, "", 260, 49, 100, 15, kTabStop, {}},
            {kStaticIpAddress, Ipv4Address, "", 260, 67, 100, 15, kTabStop, {}},
            {kProtocolVersionEdit, Edit, "", 260, 85, 100, 14, kTabStop | kDisabled, {}},
            {kBusNumberEdit, Edit, "", 260, 102, 100, 14, kTabStop, {}},
            {kBitRateCombo, ComboBox, "", 260, 119, 100, 14, kTabStop,
             {"50", "100", "125", "250", "500", "1000"}},
            {kRefreshButton, PushButton, "Refresh", 11, 154, 60, 16, kTabStop, {}},
            {kSetActiveButton, DefaultPushButton, "Set as active", 260, 153, 60, 16, kTabStop, {}},
            {kLoadFirmwareButton, PushButton, "Load Firmware", 118, 154, 60, 16, kTabStop, {}},
            {kStaticIpCheck, CheckBox, "", 362, 67, 10, 13, kTabStop | kDisabled, {}},
            {kStoreStaticIpButton, PushButton, "Store", 376, 67, 46, 14, kTabStop | kDisabled, {}},
            {kStoreBusNumberButton, PushButton, "Store", 376, 102, 46, 14, kTabStop, {}},
            {kStoreBitRateButton, PushButton, "Store", 376, 119, 46, 14, kTabStop, {}},
            {kQueryButton, PushButton, "Query", 376, 136, 46, 14, kTabStop, {}},
            {kFirmwareVersionEdit, Edit, "", 260, 136, 100, 14, kTabStop | kReadOnly, {}},
            {kLoopbackOnlyButton, PushButton, "Loopback only", 77, 154, 26, 16, kTabStop | kHidden, {}},
            {kHiddenStatusLeft, StaticText, "0", 195, 155, 28, 11, kSunken | kHidden, {}},
            {kHiddenStatusRight, StaticText, "0", 226, 155, 30, 11, kSunken | kHidden, {}},
            {kNoId, StaticText, "Firmware version", 201, 138, 55, 10, kRightAligned, {}},
            {kNoId, StaticText, "Bit rate (kbps)", 209, 121, 48, 10, kRightAligned, {}},
            {kNoId, StaticText, "Virtual bus number", 195, 104, 61, 10, kRightAligned, {}},
            {kNoId, StaticText, "Protocol version", 205, 87, 51, 10, kRightAligned, {}},
            {kNoId, StaticText, "Bridge Static IP", 198, 69, 59, 10, kRightAligned, {}},
            {kNoId, StaticText, "IP of local interface", 191, 51, 66, 10, kRightAligned, {}},
            {kNoId, StaticText, "Bridge IP in use", 197, 34, 60, 8, kRightAligned, {}},
            {kNoId, StaticText, "Bridge MAC", 219, 17, 37, 10, kRightAligned, {}},
            {kNoId, GroupBox, "Selected bridge", 189, 3, 238, 171, kStyleNone, {}},
            {kNoId, GroupBox, "Available bridges", 5, 3, 179, 171, kStyleNone, {}},
            {kBridgeMacEdit, Edit, "", 260, 15, 100, 14, kTabStop | kDisabled, {}},
            {kHiddenSortedList, ListBox, "", 364, 12, 62, 53, kTabStop | kSorted | kHidden, {}},
        }};
    return dialog;
}

const DialogTemplate& AboutBoxTemplate() {
    using enum ControlKind;
    // The text ends at 159, clear of the OK button, which runs from 178 to 228 within the width of
    // 235. Longer text has 19 units to grow before it meets the button.
    static const DialogTemplate dialog{
        100,
        "About Orvanel",
        235,
        55,
        {
            {kNoId, Icon, "", 11, 13, 20, 20, kStyleNone, {}},
            {kNoId, StaticText, "Orvanel Version 2.03", 40, 10, 119, 8, kNoPrefix, {}},
            {kNoId, StaticText, "Copyright (C) 2026 Velmora", 40, 25, 119, 8, kStyleNone, {}},
            {kAboutOkButton, DefaultPushButton, "OK", 178, 7, 50, 16, kTabStop, {}},
        },
        false};
    return dialog;
}

}  // namespace orvanel
