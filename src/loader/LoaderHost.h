#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace orvanel {

// What the firmware loader window asks of the main window, which owns the transport.
class LoaderHost {
public:
    virtual ~LoaderHost() = default;
    // The local interface addresses in the transport's table order; returns how many it wrote.
    virtual size_t GetInterfaceAddresses(std::span<uint32_t> addresses) const = 0;
    // Whether the address (network byte order) lies in the subnet of a local interface, so
    // that a bridge given it can reach this PC.
    virtual bool IsOnLocalSubnet(uint32_t address) const = 0;
    // Sends the restart command to the listed bridge with this MAC, if it is still listed.
    virtual void SendResetCommand(uint64_t mac) = 0;
};

}  // namespace orvanel
