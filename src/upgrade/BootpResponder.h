#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace orvanel {

class LoaderView;
class ServerSockets;
class SocketWatch;

// The BOOTP side of the boot loader server, and the ports of both sides: on each interface
// that can serve, a BOOTP socket (port 67) that hears the boot loaders' requests, and a TFTP
// socket (port 69) at the address that the replies there name as the server's, where the
// boot loader sends its read request. An interface serves only with both: without port 69
// the boot loader that took the reply would read the file from whatever else holds that
// port. Neither socket shares its port, so a second server, or another program, that holds
// one is told, not joined.
//
// Each boot loader awaited is answered with its own temporary address, known by its hardware
// address, until its read request comes: a request again means that the reply was lost on
// the way, and gets the same offer. A request of any other boot loader is passed over, and
// the boot loaders awaited are told of it. One awaited without a hardware address is the first
// boot loader that asks for which no other waits.
class BootpResponder {
public:
    BootpResponder(ServerSockets& sockets, SocketWatch& watch);
    // Whoever watched the sockets may be gone by now: they close without being unwatched.
    ~BootpResponder();
    BootpResponder(const BootpResponder&) = delete;
    BootpResponder& operator=(const BootpResponder&) = delete;

    // Opens both ports on each interface address, unless BOOTP sockets are open already. A
    // device has one BOOTP socket, whatever addresses it holds: the first of them is the one
    // its replies name. A TFTP socket still open at an address (a transfer ends on it) serves
    // again.
    void Open(std::span<const uint32_t> interfaceAddresses);
    // Some interface can serve a boot loader: both its ports are open.
    bool CanServe() const;
    // Why no interface can serve; empty when one can.
    const std::string& problem() const { return problem_; }
    bool IsBootpSocket(int socket) const;

    // From now on the boot loader with this hardware address, or without one the first that
    // asks, is answered with the temporary address (network byte order); the view is told of
    // the boot loaders passed over.
    void Await(int id, std::optional<uint64_t> hardwareAddress, uint32_t temporaryAddress,
               LoaderView& view);
    // Its read request came, or it is no longer served: it is answered no more.
    void StopAwaiting(int id);
    bool Awaiting() const { return !awaited_.empty(); }
    // A reply to this boot loader named the address of this TFTP socket as the server's.
    bool Offered(int id, int tftpSocket) const;

    // Reads each BOOTP socket once, also after a reply: a request heard on two devices at once
    // is answered on both, and the read request is awaited at both addresses, since the boot
    // loader may take either reply. Returns the boot loaders answered for the first time.
    std::vector<int> AnswerRequests();

    // Closes the BOOTP sockets: no boot loader will be answered.
    void CloseBootpSockets();
    // Closes the TFTP sockets but those kept: no boot loader awaited can use them any more.
    void CloseTftpSocketsExcept(const std::set<int>& kept);

private:
    static constexpr int kNoSocket = -1;

    struct Port {
        uint32_t address;  // the first address of the device, named in its replies
        int bootp;
        int tftp;
        bool tftpWatched;  // since a reply first named its address
    };
    struct Awaited {
        std::optional<uint64_t> hardwareAddress;
        uint32_t temporaryAddress;
        LoaderView* view;
        std::set<int> offered;  // the TFTP sockets whose addresses a reply named
    };

    void Close(int socket);
    // An open TFTP socket at the address, left from before, or a new one.
    int TftpSocketAt(uint32_t address);
    // The boot loader awaited that the request is for, or none.
    std::optional<int> AwaitedFor(uint64_t hardwareAddress) const;
    void PassedOver(uint64_t hardwareAddress);

    ServerSockets& sockets_;
    SocketWatch& watch_;
    std::vector<Port> ports_;
    std::string problem_;
    std::map<int, Awaited> awaited_;
    // The request is read into it, and its reply built there.
    std::array<uint8_t, 2048> buffer_{};
};

}  // namespace orvanel
