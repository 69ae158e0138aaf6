#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace orvanel {

// The UDP sockets of the boot loader server, named by handles (0 or more). None of them
// ever waits. Addresses are in network byte order, ports in host order. Tests put a fake in
// place of the real sockets to feed datagrams through the server.
class ServerSockets {
public:
    virtual ~ServerSockets() = default;

    // The socket that hears the BOOTP requests arriving on the device that holds the
    // address (port 67) and whose broadcasts leave through that device. A device has one:
    // for a further address of a device that has one open, that socket's handle comes back.
    // Returns the handle, or the error code negated.
    virtual int OpenBootpSocket(uint32_t interfaceAddress) = 0;
    // A socket on the interface address, port 69. Returns its handle, or the error code
    // negated.
    virtual int OpenTftpSocket(uint32_t interfaceAddress) = 0;

    struct Received {
        long length;      // the whole datagram's, even where it did not fit
        uint32_t sender;  // valid when a datagram was taken
    };
    // Takes one waiting datagram into the buffer. Its length is 0 when none waits and -1 on
    // an error.
    virtual Received Receive(int socket, std::span<uint8_t> buffer) = 0;
    // Returns the number of bytes sent, or -1.
    virtual long SendTo(int socket, std::span<const uint8_t> datagram, uint32_t address,
                        uint16_t port) = 0;
    virtual void Close(int socket) = 0;
};

// A datagram taken from the socket into the buffer, which is zero-filled first: its bytes, none
// when nothing was taken, cut short where the datagram was longer than the buffer (so that it
// matches no packet); and its sender.
struct TakenDatagram {
    std::span<uint8_t> bytes;
    uint32_t sender;
};
inline TakenDatagram TakeDatagram(ServerSockets& sockets, int socket, std::span<uint8_t> buffer) {
    std::fill(buffer.begin(), buffer.end(), uint8_t{0});
    const ServerSockets::Received received = sockets.Receive(socket, buffer);
    if (received.length <= 0) return {{}, 0};
    return {buffer.first(std::min(static_cast<size_t>(received.length), buffer.size())),
            received.sender};
}

}  // namespace orvanel
