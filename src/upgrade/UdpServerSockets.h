#pragma once

#include <chrono>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "platform/Socket.h"
#include "upgrade/ServerSockets.h"

namespace orvanel {

// The server's sockets on the system's UDP sockets; a socket's handle is its descriptor.
// Whatever is still open closes with the object.
class UdpServerSockets : public ServerSockets {
public:
    int OpenBootpSocket(uint32_t interfaceAddress) override;
    int OpenTftpSocket(uint32_t interfaceAddress) override;
    Received Receive(int socket, std::span<uint8_t> buffer) override;
    long SendTo(int socket, std::span<const uint8_t> datagram, uint32_t address,
                uint16_t port) override;
    void Close(int socket) override;

    // Waits at most the timeout for datagrams on these open sockets; returns those that have
    // one (or an error to read), in their order.
    std::vector<int> WaitReadable(std::span<const int> sockets, std::chrono::milliseconds timeout);

private:
    int Keep(platform::Socket socket);

    std::map<int, platform::Socket> open_;
    // The open BOOTP socket of each device, by the device's name.
    std::map<std::string, int> bootpSockets_;
};

}  // namespace orvanel
