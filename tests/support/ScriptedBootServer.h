#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "NetLab.h"

namespace orvanel::test {

// The PC's side of a boot loader's exchange, one step at a time, so that a test decides
// what the server does and sees every datagram: BOOTP on 0.0.0.0 port 67 tied to the PC's
// device, TFTP on the PC's address, port 69. Its byte layouts (BOOTP, RFC 951; TFTP,
// RFC 1350) are written out here, apart from the simulator's, so that the tests check them.
class ScriptedBootServer {
public:
    ScriptedBootServer(const NetNamespace& pc, const std::string& device,
                       const std::string& address);
    ~ScriptedBootServer();
    ScriptedBootServer(const ScriptedBootServer&) = delete;
    ScriptedBootServer& operator=(const ScriptedBootServer&) = delete;

    struct Datagram {
        std::vector<uint8_t> bytes;
        std::string sender;
        uint16_t port;
    };
    // The next datagram on either socket; nothing when none came within the bound.
    std::optional<Datagram> ReceiveBootp(std::chrono::milliseconds bound = std::chrono::seconds(5));
    std::optional<Datagram> ReceiveTftp(std::chrono::milliseconds bound = std::chrono::seconds(5));

    // Answers a request as the program's server does: the request itself with op 2, the
    // offered address at 16, the TFTP server's at 20 (this server's unless another is named)
    // and "firmware.bin" at 108, broadcast to port 68.
    void Offer(std::vector<uint8_t> request, const std::string& offered,
               const std::string& tftpServer = "");
    // A DATA packet from port 69 to the offered address, port 13633.
    void SendData(uint16_t block, const std::vector<uint8_t>& bytes, const std::string& offered);

private:
    std::string address_;
    int bootp_ = -1;
    int tftp_ = -1;
};

// The block number of a TFTP ACK; nothing for any other datagram.
std::optional<uint16_t> AckedBlock(const std::vector<uint8_t>& datagram);

}  // namespace orvanel::test
