#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace orvanel::bridgesim {

// The TFTP (RFC 1350) packets of a boot loader's one read. Opcodes and block numbers are
// big-endian 16-bit numbers:
//
//   RRQ   00 01, "firmware.bin" and a zero byte, "octet" and a zero byte: 21 bytes
//   DATA  00 03, block number, 0 to 512 bytes of the file
//   ACK   00 04, block number
//
// Blocks count from 1; a block shorter than 512 bytes is the file's last.
constexpr size_t kTftpBlockSize = 512;

std::vector<uint8_t> EncodeReadRequest();

struct DataBlock {
    uint16_t number;
    std::vector<uint8_t> bytes;
};
// Nothing when the datagram is not a DATA packet.
std::optional<DataBlock> DecodeData(const std::vector<uint8_t>& datagram);

std::vector<uint8_t> EncodeAck(uint16_t block);

}  // namespace orvanel::bridgesim
