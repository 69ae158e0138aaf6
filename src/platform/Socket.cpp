/*
 * Ownership of the handle passes from object to object by moves, which leave kNoSocket behind, so
 * one object at a time closes it. The setters hand typed values to the SetOption template, which
 * adds their size for setsockopt().
 */
#include "platform/Socket.h"

#include <utility>

#include "platform/SystemSockets.h"

// What a socket object does the same on every system; the system's calls are in posix/ and
// windows/.

namespace orvanel::platform {

Socket::Socket(Socket&& other) noexcept : handle_(std::exchange(other.handle_, kNoSocket)) {}

Socket& Socket::operator=(Socket&& other) noexcept {
    // A self-move would otherwise close the very handle it should keep.
    if (this != &other) {
        // The socket held so far would leak if it were overwritten unclosed.
        Close();
        handle_ = std::exchange(other.handle_, kNoSocket);
    }
    return *this;
}

Socket::~Socket() { Close(); }

bool Socket::SetReuseAddress() { return SetOption(SOL_SOCKET, SO_REUSEADDR, int{1}); }

bool Socket::SetBroadcast() { return SetOption(SOL_SOCKET, SO_BROADCAST, int{1}); }

bool Socket::SetMulticastTtl(int ttl) { return SetOption(IPPROTO_IP, IP_MULTICAST_TTL, ttl); }

bool Socket::SetMulticastInterface(uint32_t address) {
    in_addr in{};
    in.s_addr = address;
    return SetOption(IPPROTO_IP, IP_MULTICAST_IF, in);
}

bool Socket::JoinGroup(uint32_t group, uint32_t interfaceAddress) {
    ip_mreq request{};
    request.imr_multiaddr.s_addr = group;
    request.imr_interface.s_addr = interfaceAddress;
    return SetOption(IPPROTO_IP, IP_ADD_MEMBERSHIP, request);
}

}  // namespace orvanel::platform
