/*
 * Listens on one TCP port inside a host's namespace and serves one connection at a time, which
 * Accept must set up before Read, Write or WaitForEnd are of use. Waiting is done by polling
 * against a deadline, so a silent client makes a call return short or false instead of hanging the
 * test.
 */
#include "TcpPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace orvanel::test {

namespace {

using Clock = std::chrono::steady_clock;

// Also true when the other end has closed; the recv that follows tells the two apart by returning
// 0.
bool WaitReadable(int fd, Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd entry = {fd, POLLIN, 0};
    return poll(&entry, 1, static_cast<int>(left.count())) == 1;
}

}  // namespace

TcpPeer::TcpPeer(const NetNamespace& host, const std::string& address) {
    ScopedNetns inside(host);
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    // Lets a new peer bind while connections of an earlier one on this port linger in TIME_WAIT.
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(4876);
    inet_pton(AF_INET, address.c_str(), &in.sin_addr);
    if (bind(listener_, reinterpret_cast<sockaddr*>(&in), sizeof in) != 0 || listen(listener_, 4) != 0)
        throw std::runtime_error("cannot listen on " + address);
}

TcpPeer::~TcpPeer() {
    CloseConnection();
    close(listener_);
}

void TcpPeer::CloseConnection() {
    if (connection_ >= 0) close(connection_);
    connection_ = -1;
}

bool TcpPeer::Accept(std::chrono::milliseconds bound) {
    if (!WaitReadable(listener_, Clock::now() + bound)) return false;
    // Reached only once a new client is waiting, so a timeout leaves the earlier connection open.
    CloseConnection();
    connection_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    // Without TCP_NODELAY the kernel could hold back small writes and merge them, undoing the
    // pieces made by Write.
    const int one = 1;
    setsockopt(connection_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return connection_ >= 0;
}

std::vector<uint8_t> TcpPeer::Read(size_t count, std::chrono::milliseconds bound) {
    const auto deadline = Clock::now() + bound;
    std::vector<uint8_t> bytes(count);
    size_t have = 0;
    // One deadline spans all the reads: with count 10, a first recv of 4 bytes leaves 6 to fetch
    // in the time that remains.
    while (have < count && WaitReadable(connection_, deadline)) {
        const ssize_t n = recv(connection_, bytes.data() + have, count - have, 0);
        if (n <= 0) break;
        have += static_cast<size_t>(n);
    }
    bytes.resize(have);
    return bytes;
}

// Data still unread makes this false and costs one byte of it, so read everything expected first.
bool TcpPeer::WaitForEnd(std::chrono::milliseconds bound) {
    uint8_t byte;
    return WaitReadable(connection_, Clock::now() + bound) && recv(connection_, &byte, 1, 0) == 0;
}

// Ten bytes with pieceSize 4 go out as 4, 4 and 2. pieceSize must be above zero, or the loop would
// not advance. MSG_NOSIGNAL turns a closed connection into false instead of a SIGPIPE that would
// end the test process.
bool TcpPeer::Write(const std::vector<uint8_t>& bytes, size_t pieceSize) {
    for (size_t at = 0; at < bytes.size(); at += pieceSize) {
        const size_t n = std::min(pieceSize, bytes.size() - at);
        if (send(connection_, bytes.data() + at, n, MSG_NOSIGNAL) != static_cast<ssize_t>(n))
            return false;
    }
    return true;
}

}  // namespace orvanel::test
