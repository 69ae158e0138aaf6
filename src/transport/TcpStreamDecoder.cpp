/*
 * Feeds each read to the reassembler and filters the whole frames that come out.
 */
#include "transport/TcpStreamDecoder.h"

namespace orvanel {

std::vector<CanPacket> TcpStreamDecoder::Read(const uint8_t* bytes, size_t count) {
    stream_.Append(bytes, count);
    auto packets = stream_.TakeFrames(tcpHeaderExpected_, filter_.busId, tcpDefaultClientId_);
    // Filtering comes before the header test, so front() below is a kept packet.
    filter_.DropUnwanted(packets);
    if (tcpHeaderExpected_ && !packets.empty()) {
        tcpHeaderExpected_ = false;
        tcpDefaultClientId_ = packets.front().clientId();
    }
    return packets;
}

}  // namespace orvanel
