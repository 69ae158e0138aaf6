#pragma once

// Winsock, the way every file of the Windows platform layer includes it: windows.h only
// after winsock2.h, and without its macros that clash with the program's own names.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <string>

#include "platform/Utf16.h"

namespace orvanel::platform {

// Starts Winsock once for the whole process, before its first socket call.
void StartSockets();

}  // namespace orvanel::platform
