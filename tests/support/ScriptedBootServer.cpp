/*
 * Plays the server's half of a BOOTP and TFTP exchange over two UDP sockets, both opened inside
 * the PC's namespace. A test drives it step by step: it takes a request with ReceiveBootp, hands
 * those bytes to Offer, then pairs SendData with ReceiveTftp and AckedBlock. Nothing is answered,
 * repeated or put in order unless the test does it.
 */
#include "ScriptedBootServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace orvanel::test {

namespace {

sockaddr_in SocketAddress(const std::string& address, uint16_t port) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &in.sin_addr);
    return in;
}

int BoundSocket(const std::string& device, const std::string& address, uint16_t port) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    const sockaddr_in in = SocketAddress(address, port);
    if (fd < 0 ||
        setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, device.c_str(),
                   static_cast<socklen_t>(device.size())) != 0 ||
        setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0 ||
        bind(fd, reinterpret_cast<const sockaddr*>(&in), sizeof in) != 0)
        throw std::runtime_error("cannot open port " + std::to_string(port) + " on " + device);
    return fd;
}

// A timeout and a failed read both give nothing, while an empty datagram gives a Datagram with no
// bytes. Anything past 2048 bytes of a datagram is cut off by recvfrom.
std::optional<ScriptedBootServer::Datagram> Receive(int fd, std::chrono::milliseconds bound) {
    pollfd entry = {fd, POLLIN, 0};
    if (poll(&entry, 1, static_cast<int>(bound.count())) != 1) return std::nullopt;
    std::vector<uint8_t> bytes(2048);
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const ssize_t count =
        recvfrom(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
    if (count < 0) return std::nullopt;
    bytes.resize(static_cast<size_t>(count));
    char sender[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &from.sin_addr, sender, sizeof sender);
    return ScriptedBootServer::Datagram{bytes, sender, ntohs(from.sin_port)};
}

void SendTo(int fd, const std::vector<uint8_t>& bytes, const std::string& address, uint16_t port) {
    const sockaddr_in to = SocketAddress(address, port);
    if (sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to),
               sizeof to) != static_cast<ssize_t>(bytes.size()))
        throw std::runtime_error("cannot send to " + address);
}

void PutAddress(std::vector<uint8_t>& bytes, size_t offset, const std::string& address) {
    in_addr in{};
    inet_pton(AF_INET, address.c_str(), &in);
    std::memcpy(bytes.data() + offset, &in, 4);
}

}  // namespace

ScriptedBootServer::ScriptedBootServer(const NetNamespace& pc, const std::string& device,
                                       const std::string& address)
    : address_(address) {
    ScopedNetns inside(pc);
    bootp_ = BoundSocket(device, "0.0.0.0", 67);
    tftp_ = BoundSocket(device, address, 69);
}

ScriptedBootServer::~ScriptedBootServer() {
    close(bootp_);
    close(tftp_);
}

std::optional<ScriptedBootServer::Datagram> ScriptedBootServer::ReceiveBootp(
    std::chrono::milliseconds bound) {
    return Receive(bootp_, bound);
}

std::optional<ScriptedBootServer::Datagram> ScriptedBootServer::ReceiveTftp(
    std::chrono::milliseconds bound) {
    return Receive(tftp_, bound);
}

// Works on its own copy of the request, so the fields it does not overwrite, such as the
// transaction id, go back to the client as they came.
void ScriptedBootServer::Offer(std::vector<uint8_t> request, const std::string& offered,
                               const std::string& tftpServer) {
    // Pads a short request with zeros or cuts a long one; the fixed size also keeps the writes
    // below, which end at byte 120, inside the buffer.
    request.resize(300);
    request[0] = 2;
    PutAddress(request, 16, offered);
    PutAddress(request, 20, tftpServer.empty() ? address_ : tftpServer);
    const char file[] = "firmware.bin";  // with its zero byte
    std::copy(file, file + sizeof file, request.begin() + 108);
    // The client has no address yet that it could be reached at, hence the broadcast.
    SendTo(bootp_, request, "255.255.255.255", 68);
}

void ScriptedBootServer::SendData(uint16_t block, const std::vector<uint8_t>& bytes,
                                  const std::string& offered) {
    // Opcode 3, then the block number with its high byte first: block 258 becomes 1, 2. In TFTP a
    // payload shorter than 512 bytes ends the transfer, so the caller picks the last block by the
    // size it passes.
    std::vector<uint8_t> data = {0, 3, static_cast<uint8_t>(block >> 8),
                                 static_cast<uint8_t>(block)};
    data.insert(data.end(), bytes.begin(), bytes.end());
    SendTo(tftp_, data, offered, 13633);
}

// An ACK is exactly four bytes, opcode 4 and the block number: 0, 4, 1, 2 gives 258.
std::optional<uint16_t> AckedBlock(const std::vector<uint8_t>& datagram) {
    if (datagram.size() != 4 || datagram[0] != 0 || datagram[1] != 4) return std::nullopt;
    return static_cast<uint16_t>((datagram[2] << 8) | datagram[3]);
}

}  // namespace orvanel::test
