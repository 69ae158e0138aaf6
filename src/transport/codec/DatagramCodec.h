#pragma once

// Byte layout of the CAN datagrams exchanged with the bridges. Every multi-byte number is
// big-endian except the data bytes, which travel byte 0 first.
//
//   header (16 bytes):  busId u64 | clientId u64
//   frame  (14 bytes):  identifier u32 | flags u8 | length u8 | data[8]
//   flags:              0x01 extended, 0x02 remote, 0x40 bridge command (sent),
//                       0x80 bridge message (received); other bits are ignored
//
// A datagram is a header and frames back to back, with no count: the number of frames is
// the remaining length divided by 14. A TCP connection carries the header once, then bare
// frames.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "transport/codec/CanFrame.h"
#include "transport/codec/CanPacket.h"

namespace orvanel {

constexpr size_t kHeaderSize = 16;
constexpr size_t kFrameSize = 14;
constexpr size_t kMaxDatagramSize = 1472;
constexpr size_t kMaxFramesPerDatagram = (kMaxDatagramSize - kHeaderSize) / kFrameSize;

constexpr uint8_t kFlagExtended = 0x01;
constexpr uint8_t kFlagRemote = 0x02;
constexpr uint8_t kFlagBridgeCommand = 0x40;
constexpr uint8_t kFlagBridgeMessage = 0x80;

// What the frames sent are: frames for the bus behind the bridge, or commands to the bridge
// itself, which carry the bridge-command flag.
enum class FrameKind { Bus, BridgeCommand };

// 14 bytes per frame, preceded by the 16-byte header when withHeader is set.
std::vector<uint8_t> EncodeFrames(std::span<const CanFrame> frames, uint64_t busId,
                                  uint64_t clientId, bool withHeader, FrameKind kind);

// Decodes every whole frame in wire order. Without a header the defaults stand in for the
// header's identifiers. A frame that fails the frame check ends the datagram: the packets
// before it are returned and the rest is not looked at. Trailing bytes are ignored.
std::vector<CanPacket> DecodeDatagram(const uint8_t* bytes, size_t byteCount, bool hasHeader,
                                      uint64_t defaultBusId, uint64_t defaultClientId);

}  // namespace orvanel
