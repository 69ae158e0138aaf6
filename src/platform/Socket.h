#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace orvanel::platform {

// The error code of the last failed socket call on this thread, in the system's own numbers:
// errno on Linux, the WSA code on Windows.
int LastSocketError();

// The codes that callers act on, whatever the system's numbers.
bool IsNothingWaiting(int error);  // a call that would have had to wait
bool IsAddressInUse(int error);
bool IsNoRight(int error);         // refused for want of a privilege
// The code of an address that no local interface holds.
int AddressNotAvailableError();
// The system's description of an error code.
std::string SocketErrorText(int error);

// The system's handle of a socket: a descriptor on Linux, a SOCKET on Windows.
#ifdef _WIN32
using SocketHandle = std::uintptr_t;
#else
using SocketHandle = int;
#endif
// No socket: -1 on Linux, INVALID_SOCKET on Windows.
constexpr SocketHandle kNoSocket = static_cast<SocketHandle>(-1);

// One IPv4 socket, closed when the object goes. Addresses are in network byte order, ports
// in host order. Every operation that can fail returns false (or nothing) and leaves the
// reason in LastSocketError(). On Windows the first socket starts Winsock.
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

    bool valid() const { return handle_ != kNoSocket; }
    SocketHandle descriptor() const { return handle_; }
    void Close();

    bool SetReuseAddress();
    // No other socket may share the port, not even with SO_REUSEADDR. Windows needs
    // SO_EXCLUSIVEADDRUSE for that; on Linux a socket without SO_REUSEADDR shares nothing.
    bool SetExclusivePort();
    bool SetNonBlocking();
    // Allows sending to a broadcast address.
    bool SetBroadcast();
    bool SetMulticastTtl(int ttl);
    bool SetMulticastInterface(uint32_t address);
    // Receive only the groups joined on this socket, not every group any socket joined.
    bool ReceiveOwnGroupsOnly();
    // Ties the socket to a network device (Linux; Windows has no such binding and fails).
    bool BindToDevice(const std::string& device);
    bool Bind(uint32_t address, uint16_t port);
    // Binding for one interface, the one that holds the address and is the device: the
    // socket hears what arrives there and sends through it. Linux hears neither multicast nor
    // limited broadcast on a socket bound to a unicast address, so there the socket is tied to
    // the device and binds the group or the wildcard address. Windows refuses a bind to a
    // group, and a wildcard socket there hears every interface, so there it binds the
    // interface's own address, which hears both.
    //
    // For a group joined on the interface alone (JoinGroup, with ReceiveOwnGroupsOnly): on
    // Linux, a kernel that refuses the device tie (before 5.7, without CAP_NET_RAW) still
    // leaves the socket hearing the group only where it joined it, so only the bind counts.
    bool BindForGroup(uint32_t group, uint16_t port, uint32_t interfaceAddress,
                      const std::string& device);
    // For limited broadcasts (255.255.255.255) that arrive on the interface, and broadcasts
    // sent from it: the device tie counts too, since without it Linux sends them elsewhere.
    bool BindForBroadcasts(uint16_t port, uint32_t interfaceAddress, const std::string& device);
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
        // The datagram's whole length, even when it did not fit; Windows does not tell that
        // length, and gives the capacity plus one instead.
        size_t length;
        uint32_t sender;   // network byte order
    };
    // One waiting datagram, or nothing when none waits (or the call failed).
    std::optional<Datagram> ReceiveFrom(uint8_t* buffer, size_t capacity);

private:
    explicit Socket(SocketHandle handle) : handle_(handle) {}
    // setsockopt() with the system's own calls.
    bool SetOption(int level, int name, const void* value, size_t length);
    template <typename T>
    bool SetOption(int level, int name, const T& value) {
        return SetOption(level, name, &value, sizeof value);
    }

    SocketHandle handle_ = kNoSocket;
};

}  // namespace orvanel::platform
