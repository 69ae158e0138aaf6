#pragma once

// The system's socket calls, for the platform layer's own files only: Winsock on Windows, the
// BSD calls on Linux. StartSockets() comes before the first call (Windows starts Winsock).
#ifdef _WIN32
#include "platform/windows/Winsock.h"
#else
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cstdint>

namespace orvanel::platform {

#ifndef _WIN32
inline void StartSockets() {}
#endif

inline sockaddr_in MakeAddress(uint32_t address, uint16_t port) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = address;
    in.sin_port = htons(port);
    return in;
}

}  // namespace orvanel::platform
