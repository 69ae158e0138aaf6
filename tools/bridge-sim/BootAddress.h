#pragma once

#include <string>

#include "BootpPacket.h"

namespace orvanel::bridgesim {

// The address that the server offered, held on the boot loader's device while the object
// lives, with a route to the server: the address stands alone (/32), so without the route
// the server would lie on no known network. Both are set with "ip" in the namespace where
// the program runs, and removed again when the object goes.
class BootAddress {
public:
    // Throws std::runtime_error when either cannot be set.
    BootAddress(const std::string& device, const BootOffer& offer);
    ~BootAddress();
    BootAddress(const BootAddress&) = delete;
    BootAddress& operator=(const BootAddress&) = delete;

private:
    std::string device_;
    std::string address_;  // with its prefix length, as "ip" takes it
    std::string route_;
};

}  // namespace orvanel::bridgesim
