#pragma once

namespace orvanel {

// How the bridge gets into its boot loader: by the restart command that Load sends, or by
// hand.
enum class ResetMode { Automatic, Manual };

// What the user is to do with the bridge in that mode, as step 3 of the loader says it.
const char* ResetInstruction(ResetMode mode);

}  // namespace orvanel
