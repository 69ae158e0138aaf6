/*
 * Builds the address text once, so that the destructor deletes exactly what the constructor added;
 * when adding fails the constructor throws, and no deletion follows.
 */
#include "BootAddress.h"

#include <stdexcept>

#include "IpCommand.h"
#include "platform/Ipv4.h"

namespace orvanel::bridgesim {

BootAddress::BootAddress(const std::string& device, const BootOffer& offer)
    : device_(device), address_(platform::FormatIpv4(offer.yourAddress) + "/32") {
    if (!RunIp({"addr add " + address_ + " dev " + device_}))
        throw std::runtime_error("cannot add " + address_ + " to " + device_);
}

BootAddress::~BootAddress() {
    RunIp({"addr del " + address_ + " dev " + device_});
}

}  // namespace orvanel::bridgesim
