#include "loader/UdpServerSockets.h"

#include <cerrno>
#include <string>
#include <utility>

#include "loader/BootpPacket.h"
#include "platform/InterfaceTable.h"
#include "loader/TftpPacket.h"

namespace orvanel {

namespace {

// The device that holds the address, or an empty name.
std::string DeviceOf(uint32_t address) {
    for (const auto& row : platform::ReadInterfaceTable())
        if (row.address == address) return row.device;
    return {};
}

// The options every server socket has: broadcasts allowed, never waiting. None shares its
// port: a second server would answer the same boot loader, and the kernel would hand its read
// request to either of them.
platform::Socket ServerSocket() {
    platform::Socket socket = platform::Socket::Udp();
    if (socket.valid() && socket.SetBroadcast() && socket.SetNonBlocking())
        return socket;
    return {};
}

}  // namespace

// A socket bound to a unicast address hears no limited broadcast on Linux, so the BOOTP
// socket binds the wildcard address and is tied to the interface's device instead; its
// replies to 255.255.255.255 then leave through that device too. Two such sockets on one
// device would both hear every request, so a device gets one, whatever addresses it holds.
int UdpServerSockets::OpenBootpSocket(uint32_t interfaceAddress) {
    const std::string device = DeviceOf(interfaceAddress);
    if (device.empty()) return -EADDRNOTAVAIL;
    if (const auto open = bootpSockets_.find(device); open != bootpSockets_.end())
        return open->second;
    platform::Socket socket = ServerSocket();
    if (!socket.valid() || !socket.BindToDevice(device) || !socket.Bind(0, kBootpServerPort))
        return -platform::LastSocketError();
    const int handle = Keep(std::move(socket));
    bootpSockets_.emplace(device, handle);
    return handle;
}

int UdpServerSockets::OpenTftpSocket(uint32_t interfaceAddress) {
    platform::Socket socket = ServerSocket();
    if (!socket.valid() || !socket.Bind(interfaceAddress, kTftpServerPort))
        return -platform::LastSocketError();
    return Keep(std::move(socket));
}

ServerSockets::Received UdpServerSockets::Receive(int socket, std::span<uint8_t> buffer) {
    const auto found = open_.find(socket);
    if (found == open_.end()) return {-1, 0};
    const auto datagram = found->second.ReceiveFrom(buffer.data(), buffer.size());
    if (!datagram) return {platform::LastSocketError() == EAGAIN ? 0 : -1, 0};
    return {static_cast<long>(datagram->length), datagram->sender};
}

long UdpServerSockets::SendTo(int socket, std::span<const uint8_t> datagram, uint32_t address,
                              uint16_t port) {
    const auto found = open_.find(socket);
    if (found == open_.end()) return -1;
    return found->second.SendTo(datagram.data(), datagram.size(), address, port);
}

void UdpServerSockets::Close(int socket) {
    open_.erase(socket);
    std::erase_if(bootpSockets_, [socket](const auto& entry) { return entry.second == socket; });
}

int UdpServerSockets::Keep(platform::Socket socket) {
    const int handle = socket.descriptor();
    open_.emplace(handle, std::move(socket));
    return handle;
}

}  // namespace orvanel
