#pragma once

// Control IDs and texts of the firmware loader window (dialog 133).

namespace orvanel {

enum LoaderControl : int {
    kTemporaryAddressIp = 1027,
    kFileNameEdit = 1028,
    kBrowseButton = 1030,
    kLoadButton = 1031,
    kProgressBar = 1032,
    kStatusText = 1033,
    kCloseButton = 1034,
    kAddressInstruction = 1036,
    kResetInstruction = 1037,
};

// The server's tick.
constexpr int kServerTimer = 3;
constexpr int kServerTickMs = 20;

constexpr const char* kLoaderTitle = "VELMORA CAN Bridge Boot Loader";
constexpr const char* kImageFileFilter = "KBF Code File (*.kbf)|*.kbf|All files (*.*)|*.*||";

}  // namespace orvanel
