/*
 * Opens the Linux sockets that the boot loader uses, each tied to one device, and moves single
 * packets through them. The BOOTP and TFTP sockets are UDP and share DeviceSocket; the frame
 * socket sends ready-made Ethernet frames, for the time when the device has no address to send
 * from. IPv4 addresses stay in network byte order throughout, while ports are in host order
 * outside the socket structures. Failed set-up and sending throw, but a failed receive just yields
 * nothing.
 */
#include "BootSockets.h"

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "bridges/BridgeProtocol.h"

namespace orvanel::bridgesim {

namespace {

// More than the largest UDP payload over IPv4, 65507 bytes, so no datagram is cut short.
constexpr size_t kLargestDatagram = 65536;

// Reads errno, so it has to follow directly on the call whose result it is given.
void Check(int result, const std::string& step, const std::string& device) {
    if (result < 0) throw std::runtime_error(step + " on " + device + ": " + std::strerror(errno));
}

// shared: other sockets may take the same address and port.
Descriptor DeviceSocket(const std::string& device, uint32_t address, uint16_t port, bool shared) {
    // Non-blocking because poll can report a datagram that the kernel then discards, for a bad
    // checksum say; a blocking read would hang there past the deadline.
    Descriptor socket(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    Check(socket.get(), "socket", device);
    // Comes before bind, as the kernel takes the device into account when it looks for port
    // conflicts: sockets on different devices can hold the same port.
    Check(setsockopt(socket.get(), SOL_SOCKET, SO_BINDTODEVICE, device.c_str(),
                     static_cast<socklen_t>(device.size())),
          "SO_BINDTODEVICE", device);
    if (shared) {
        const int on = 1;
        Check(setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on), "SO_REUSEADDR",
              device);
    }
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = address;
    in.sin_port = htons(port);
    Check(bind(socket.get(), reinterpret_cast<const sockaddr*>(&in), sizeof in), "bind", device);
    return socket;
}

}  // namespace

// Bound to no particular address, since the device has none yet. The port is shared so that
// several boot loaders can ask on one device at once; the transaction id and MAC tell their
// replies apart.
Descriptor OpenBootpSocket(const std::string& device) {
    return DeviceSocket(device, INADDR_ANY, kBootpClientPort, true);
}

// Protocol 0: no frame that arrives is handed to it.
Descriptor OpenFrameSocket(const std::string& device) {
    Descriptor socket(::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0));
    Check(socket.get(), "packet socket", device);
    sockaddr_ll link{};
    link.sll_family = AF_PACKET;
    link.sll_ifindex = static_cast<int>(if_nametoindex(device.c_str()));
    // if_nametoindex reports failure as 0, which bind would take to mean every interface, so the
    // -1 is there to make Check throw.
    if (link.sll_ifindex == 0) Check(-1, "if_nametoindex", device);
    Check(bind(socket.get(), reinterpret_cast<const sockaddr*>(&link), sizeof link), "bind",
          device);
    return socket;
}

// The address must already be on an interface or bind fails, so BootAddress has to be set up
// first.
Descriptor OpenTftpSocket(const std::string& device, uint32_t address) {
    return DeviceSocket(device, address, kBootLoaderDataPort, false);
}

uint64_t DeviceMac(const std::string& device) {
    const Descriptor socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    Check(socket.get(), "socket", device);
    ifreq request{};
    // At most 15 characters are copied; the zeroed structure supplies the terminator that copy
    // does not write.
    device.copy(request.ifr_name, IFNAMSIZ - 1);
    Check(ioctl(socket.get(), SIOCGIFHWADDR, &request), "SIOCGIFHWADDR", device);
    uint64_t mac = 0;
    // The first byte ends up highest: 02 then 56 gives 0x0256. Without the cast, a byte of 0x80 or
    // more could be sign-extended and overwrite the bytes before it.
    for (int i = 0; i < 6; ++i)
        mac = (mac << 8) | static_cast<uint8_t>(request.ifr_hwaddr.sa_data[i]);
    return mac;
}

void SendDatagram(const Descriptor& socket, const std::vector<uint8_t>& bytes, uint32_t address,
                  uint16_t port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = address;
    to.sin_port = htons(port);
    if (sendto(socket.get(), bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to),
               sizeof to) != static_cast<ssize_t>(bytes.size()))
        throw std::runtime_error(std::string("sendto: ") + std::strerror(errno));
}

void SendFrame(const Descriptor& socket, const std::vector<uint8_t>& frame) {
    // Needs no destination, as the socket is bound to its interface and the frame brings its own
    // Ethernet header.
    if (send(socket.get(), frame.data(), frame.size(), 0) != static_cast<ssize_t>(frame.size()))
        throw std::runtime_error(std::string("send: ") + std::strerror(errno));
}

std::optional<Datagram> ReceiveDatagram(const Descriptor& socket) {
    std::vector<uint8_t> buffer(kLargestDatagram);
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const ssize_t count = recvfrom(socket.get(), buffer.data(), buffer.size(), 0,
                                   reinterpret_cast<sockaddr*>(&from), &length);
    // Any error counts as no datagram, and BootLoader::Receive waits again. An empty datagram has
    // count 0 and is still returned.
    if (count < 0) return std::nullopt;
    buffer.resize(static_cast<size_t>(count));
    return Datagram{std::move(buffer), from.sin_addr.s_addr, ntohs(from.sin_port)};
}

}  // namespace orvanel::bridgesim
