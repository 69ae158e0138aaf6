#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvanel::platform {

// A process that holds a socket: its number and its program's name.
struct SocketOwner {
    int process;
    std::string program;
};

// The processes whose UDP sockets (IPv4 or IPv6) hold the port, as far as this process may
// see them: on Linux the sockets of /proc/net/udp and udp6, and their owners among the
// processes whose open files it may read (its own user's, or all as root). Empty when none is
// seen; Windows does not tell.
std::vector<SocketOwner> UdpPortOwners(uint16_t port);

}  // namespace orvanel::platform
