// Datagrams and TCP streams as they come from the network: the decoder must never read past
// the bytes it is given nor throw, and the stream decoder must hand out only whole frames.
#include <cstddef>
#include <cstdint>

#include "transport/codec/DatagramCodec.h"
#include "transport/TcpStreamDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace orvanel;
    if (size == 0) return 0;
    const bool hasHeader = data[0] & 1;
    const auto packets = DecodeDatagram(data + 1, size - 1, hasHeader, 7, 9);
    if (packets.size() > (size - 1) / kFrameSize) __builtin_trap();

    // The same bytes as a stream, cut where the first byte says.
    TcpStreamDecoder stream(PacketFilter{0x0056656C6D6F7260, 0x00FFFFFF00000000, 1});
    const size_t piece = 1 + data[0] % 31;
    for (size_t at = 1; at < size; at += piece) {
        const size_t n = size - at < piece ? size - at : piece;
        for (const CanPacket& packet : stream.Read(data + at, n))
            if (packet.length() > 15 || packet.identifier() >= 0x20000000) __builtin_trap();
    }
    return 0;
}
