/*
 * Captures nothing on Windows: construction records WSAEOPNOTSUPP as the error, and TakeSenders
 * gives an empty list.
 */
#include "platform/PacketCapture.h"

#include "platform/windows/Winsock.h"

namespace orvanel::platform {

PacketCapture::PacketCapture(const std::string&, uint32_t, uint16_t) : error_(WSAEOPNOTSUPP) {}

PacketCapture::~PacketCapture() = default;

std::vector<uint32_t> PacketCapture::TakeSenders() {
    return {};
}

}  // namespace orvanel::platform
