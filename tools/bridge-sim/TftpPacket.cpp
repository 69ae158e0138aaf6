/*
 * Builds and reads the packets one byte at a time, so the host's byte order plays no part.
 */
#include "TftpPacket.h"

#include <algorithm>
#include <string_view>

#include "bridges/BridgeProtocol.h"

namespace orvanel::bridgesim {

namespace {

constexpr uint8_t kReadRequest = 1;
constexpr uint8_t kData = 3;
constexpr uint8_t kAck = 4;
constexpr size_t kHeaderSize = 4;

// The file name and the mode, each with its terminating zero byte.
constexpr std::string_view kFileName{kBootFileName, sizeof kBootFileName};
// The length is given because a string_view made from the pointer alone would end before the zero
// byte.
constexpr std::string_view kMode{"octet", 6};

}  // namespace

std::vector<uint8_t> EncodeReadRequest() {
    std::vector<uint8_t> request(2 + kFileName.size() + kMode.size());
    // The vector starts out zeroed, which already supplies the opcode's high byte.
    request[1] = kReadRequest;
    std::copy(kMode.begin(), kMode.end(),
              std::copy(kFileName.begin(), kFileName.end(), request.begin() + 2));
    return request;
}

std::optional<DataBlock> DecodeData(const std::vector<uint8_t>& datagram) {
    // The size is checked before any byte is read. Four bytes alone are a valid, empty block,
    // which ends a file whose size is a multiple of 512.
    if (datagram.size() < kHeaderSize || datagram.size() > kHeaderSize + kTftpBlockSize ||
        datagram[0] != 0 || datagram[1] != kData)
        return std::nullopt;
    return DataBlock{static_cast<uint16_t>((datagram[2] << 8) | datagram[3]),
                     {datagram.begin() + kHeaderSize, datagram.end()}};
}

std::vector<uint8_t> EncodeAck(uint16_t block) {
    return {0, kAck, static_cast<uint8_t>(block >> 8), static_cast<uint8_t>(block)};
}

}  // namespace orvanel::bridgesim
