#include "upgrade/UdpServerSockets.h"

#include <string>
#include <utility>

#include "platform/InterfaceTable.h"
#include "platform/WakeEvent.h"
#include "upgrade/BootpPacket.h"
#include "upgrade/TftpPacket.h"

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
    if (socket.valid() && socket.SetExclusivePort() && socket.SetBroadcast() &&
        socket.SetNonBlocking())
        return socket;
    return {};
}

}  // namespace

// The BOOTP socket hears the requests, limited broadcasts, that arrive on the interface, and
// its replies to 255.255.255.255 leave through that interface. Two such sockets on one
// device would both hear every request, so a device gets one, whatever addresses it holds.
int UdpServerSockets::OpenBootpSocket(uint32_t interfaceAddress) {
    const std::string device = DeviceOf(interfaceAddress);
    if (device.empty()) return -platform::AddressNotAvailableError();
    if (const auto open = bootpSockets_.find(device); open != bootpSockets_.end())
        return open->second;
    platform::Socket socket = ServerSocket();
    if (!socket.valid() ||
        !socket.BindForBroadcasts(kBootpServerPort, interfaceAddress, device))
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
    if (!datagram) return {platform::IsNothingWaiting(platform::LastSocketError()) ? 0 : -1, 0};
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

std::vector<int> UdpServerSockets::WaitReadable(std::span<const int> sockets,
                                                std::chrono::milliseconds timeout) {
    std::vector<int> handles;
    std::vector<const platform::Socket*> waited;
    for (int socket : sockets) {
        if (const auto found = open_.find(socket); found != open_.end()) {
            handles.push_back(socket);
            waited.push_back(&found->second);
        }
    }
    std::vector<int> readable;
    for (size_t index : platform::WaitReadable(waited, timeout)) readable.push_back(handles[index]);
    return readable;
}

// Windows' socket handles are kernel handles, whose values fit an int as on Linux.
int UdpServerSockets::Keep(platform::Socket socket) {
    const int handle = static_cast<int>(socket.descriptor());
    open_.emplace(handle, std::move(socket));
    return handle;
}

}  // namespace orvanel
