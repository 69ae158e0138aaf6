#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Descriptor.h"

namespace orvanel::bridgesim {

// The boot loader's sockets, all tied to its one device, so that what they send leaves there
// even while the device has no address. Addresses are IPv4 in network byte order, ports in
// host order. The functions throw std::runtime_error naming the failed step.

// Non-blocking, on 0.0.0.0 port 68, where the replies to every boot loader on the device
// arrive: each boot loader running there has one.
Descriptor OpenBootpSocket(const std::string& device);
// Sends whole Ethernet frames out of the device, and receives nothing.
Descriptor OpenFrameSocket(const std::string& device);
// Non-blocking, on the address given to the boot loader, port 13633.
Descriptor OpenTftpSocket(const std::string& device, uint32_t address);

// The device's hardware address as a 48-bit number, its first octet the most significant.
uint64_t DeviceMac(const std::string& device);

void SendDatagram(const Descriptor& socket, const std::vector<uint8_t>& bytes, uint32_t address,
                  uint16_t port);
void SendFrame(const Descriptor& socket, const std::vector<uint8_t>& frame);

struct Datagram {
    std::vector<uint8_t> bytes;
    uint32_t address;  // the sender's
    uint16_t port;
};
// The next waiting datagram; nothing when none waits.
std::optional<Datagram> ReceiveDatagram(const Descriptor& socket);

}  // namespace orvanel::bridgesim
