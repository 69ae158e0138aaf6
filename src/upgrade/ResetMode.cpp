/*
 * Chooses from the firmware version how a bridge enters its boot loader, and words the matching
 * instruction.
 */
#include "upgrade/ResetMode.h"

namespace orvanel {

ResetMode ResetModeFor(uint16_t firmwareVersion) {
    // The bound is exclusive: 102 is still Manual, 103 is the first Automatic.
    return firmwareVersion > 102 ? ResetMode::Automatic : ResetMode::Manual;
}

const char* ResetInstruction(ResetMode mode) {
    return mode == ResetMode::Automatic
               ? "Press and hold the button on the CAN-Ethernet Bridge whilst clicking the Load "
                 "button below"
               : "Click the Load button below. Then press and hold the button on the "
                 "CAN-Ethernet Bridge whilst cycling its power";
}

}  // namespace orvanel
