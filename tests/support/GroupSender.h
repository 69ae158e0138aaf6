#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "NetLab.h"
#include "platform/Socket.h"

namespace orvanel::test {

// UDP sockets in one host of a test network that talk to the bridges' group on one of the
// host's addresses.

// Sends datagrams to the group from that address.
class GroupSender {
public:
    GroupSender(const NetNamespace& host, const std::string& address);
    // Sends the bytes to the group; false when the datagram did not leave whole.
    bool Send(const std::vector<uint8_t>& datagram);

private:
    platform::Socket socket_;
};

// A socket in one host of a test network that hears the group on one of its addresses.
class GroupListener {
public:
    GroupListener(const NetNamespace& host, const std::string& address);
    // The next datagram, or nothing when none came within the bound.
    std::optional<std::vector<uint8_t>> Receive(std::chrono::milliseconds bound = std::chrono::seconds(5));

private:
    platform::Socket socket_;
};

}  // namespace orvanel::test
