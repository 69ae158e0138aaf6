#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "NetLab.h"

namespace orvanel::test {

// A bare TCP server on port 4876 in one host of a test network, standing in for a bridge
// whose bytes a test wants to see exactly. Every wait has a bound.
class TcpPeer {
public:
    TcpPeer(const NetNamespace& host, const std::string& address);
    ~TcpPeer();
    TcpPeer(const TcpPeer&) = delete;
    TcpPeer& operator=(const TcpPeer&) = delete;

    // Waits for the client's next connection, which replaces any earlier one; false when
    // none came within the bound.
    bool Accept(std::chrono::milliseconds bound = std::chrono::seconds(5));
    // Reads exactly count bytes, or what came before the bound ran out or the peer closed.
    std::vector<uint8_t> Read(size_t count, std::chrono::milliseconds bound = std::chrono::seconds(5));
    // True when the client closed its sending side within the bound.
    bool WaitForEnd(std::chrono::milliseconds bound = std::chrono::seconds(5));
    // Sends bytes in pieces of at most pieceSize, each its own segment.
    bool Write(const std::vector<uint8_t>& bytes, size_t pieceSize);
    void CloseConnection();

private:
    int listener_ = -1;
    int connection_ = -1;
};

}  // namespace orvanel::test
