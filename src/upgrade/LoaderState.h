#pragma once

namespace orvanel {

// The boot loader server's states, in their fixed order.
enum LoaderState : int {
    Idle = 0,
    WaitingForBridge = 1,
    WaitingForRrq = 2,
    Loading = 3,
    LastBlockSent = 4,
    Done = 5,
};

}  // namespace orvanel
