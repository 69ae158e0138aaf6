#include "transport/GroupSocket.h"

#include <utility>

namespace orvanel {

// The option results are not looked at: a socket that could not be made fails its bind.
std::optional<GroupSocket> OpenGroupSocket(uint32_t group, uint16_t port, uint32_t interfaceAddress,
                                           const std::string& device) {
    platform::Socket socket = platform::Socket::Udp();
    socket.SetReuseAddress();
    socket.ReceiveOwnGroupsOnly();
    if (!socket.BindForGroup(group, port, interfaceAddress, device)) return std::nullopt;
    const int joinError =
        socket.JoinGroup(group, interfaceAddress) ? 0 : platform::LastSocketError();
    return GroupSocket{std::move(socket), joinError};
}

}  // namespace orvanel
