#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace orvanel::platform {

// The error code of the last failed socket call on this thread.
int LastSocketError();

// One IPv4 socket descriptor, closed when the object goes. Addresses are in network byte
// order, ports in host order. Every operation that can fail returns false (or nothing) and
// leaves the reason in LastSocketError().
class Socket {
public:
    Socket() = default;
    static Socket Udp();
    static Socket Tcp();
    Socket(Socket&& other) noexcept;
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket();

    bool valid() const { return fd_ >= 0; }
    int descriptor() const { return fd_; }
    void Close();

    bool SetReuseAddress();
    bool SetNonBlocking();
    // Allows sending to a broadcast address.
    bool SetBroadcast();
    bool SetMulticastTtl(int ttl);
    bool SetMulticastInterface(uint32_t address);
    // Receive only the groups joined on this socket, not every group any socket joined.
    bool ReceiveOwnGroupsOnly();
    bool BindToDevice(const std::string& device);
    bool Bind(uint32_t address, uint16_t port);
    bool JoinGroup(uint32_t group, uint32_t interfaceAddress);
    // A blocking send that takes longer than this fails instead of hanging.
    bool SetSendTimeout(std::chrono::milliseconds timeout);
    // Connects within the time-out; a connection that takes longer fails with ETIMEDOUT.
    // The socket keeps its blocking mode.
    bool Connect(uint32_t address, uint16_t port, std::chrono::milliseconds timeout);
    bool ShutdownSend();

    // Returns the number of bytes sent, or -1.
    long SendTo(const uint8_t* bytes, size_t length, uint32_t address, uint16_t port);

    // Sends on a connected socket; returns the number of bytes sent, or -1.
    long Send(const uint8_t* bytes, size_t length);
    // Reads what a connected socket has waiting without blocking: the count, 0 when the peer
    // has closed, or -1 (nothing waiting, or a failure).
    long Receive(uint8_t* buffer, size_t capacity);

    struct Datagram {
        size_t length;     // the datagram's whole length, even when it did not fit
        uint32_t sender;   // network byte order
    };
    // One waiting datagram, or nothing when none waits (or the call failed).
    std::optional<Datagram> ReceiveFrom(uint8_t* buffer, size_t capacity);

private:
    explicit Socket(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace orvanel::platform
