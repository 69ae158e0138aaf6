#pragma once

#include <cstdint>

namespace orvanel {

// How the bridge gets into its boot loader: by the restart command that Load sends, or by
// hand.
enum class ResetMode { Automatic, Manual };

// The mode that firmware of this version (hundredths) needs: firmware later than 1.02
// restarts into its boot loader on command.
ResetMode ResetModeFor(uint16_t firmwareVersion);

// What the user is to do with the bridge in that mode, as step 3 of the loader says it.
const char* ResetInstruction(ResetMode mode);

}  // namespace orvanel
