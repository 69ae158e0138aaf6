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

namespace orvanel::platform {

// Starts Winsock once for the whole process, before its first socket call.
void StartSockets();

// UTF-8 to and from the UTF-16 that Windows' wide calls take.
std::wstring Wide(const std::string& text);
std::string Utf8(const wchar_t* text);

}  // namespace orvanel::platform
