#pragma once

namespace orvanel::cli {

// What orvanelctl's exit status tells a script.
enum ExitStatus : int {
    kDone = 0,
    kFailed = 1,  // the bridge or the network did not do what was asked, or the settings
                  // file could not be written
    kUsage = 2,   // the command line is wrong, or a value is refused before anything is sent
    kBridgeNotFound = 3,  // no bridge with that MAC was heard
    // The boot loader server cannot serve: ports 67 and 69 are not ours to open or are held by
    // another program, or there is no network interface.
    kCannotServe = 4,
    // doctor found something that keeps the bridges' heartbeats or their upgrades away.
    kSomethingFound = 1,
    kChangesPending = 5,  // apply --check: the bridges differ from the file; nothing was sent
};

}  // namespace orvanel::cli
