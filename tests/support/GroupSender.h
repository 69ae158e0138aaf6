#pragma once

#include <string>
#include <vector>

#include "NetLab.h"
#include "Socket.h"

namespace orvanel::test {

// A UDP socket in one host of a test network that sends datagrams to the bridges' group
// from one of the host's addresses.
class GroupSender {
public:
    GroupSender(const NetNamespace& host, const std::string& address);
    // Sends the bytes to the group; false when the datagram did not leave whole.
    bool Send(const std::vector<uint8_t>& datagram);

private:
    platform::Socket socket_;
};

}  // namespace orvanel::test
