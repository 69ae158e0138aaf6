#pragma once

#include <string>

#include "BootpPacket.h"

namespace orvanel::bridgesim {

// The address that the server offered, held on the boot loader's device while the object
// lives: set with "ip" in the namespace where the program runs, and removed again when the
// object goes. It stands alone (/32) and no route leads to the server: the boot loader's
// sockets are tied to the device, so the kernel sends to the server there all the same, and
// boot loaders that run at once on one device would contend for a route of their own.
class BootAddress {
public:
    // Throws std::runtime_error when the address cannot be set.
    BootAddress(const std::string& device, const BootOffer& offer);
    ~BootAddress();
    BootAddress(const BootAddress&) = delete;
    BootAddress& operator=(const BootAddress&) = delete;

private:
    std::string device_;
    std::string address_;  // with its prefix length, as "ip" takes it
};

}  // namespace orvanel::bridgesim
