#include "platform/windows/Winsock.h"

namespace orvanel::platform {

void StartSockets() {
    // Never cleaned up: Windows ends the process's use of Winsock when the process ends.
    static const bool started = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;
}

}  // namespace orvanel::platform
