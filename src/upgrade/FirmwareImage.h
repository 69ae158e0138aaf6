#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace orvanel {

// The bytes a bridge's boot loader is to receive, served unchanged in 512-byte blocks.
struct FirmwareImage {
    static constexpr int32_t kMaxLength = 262144;
    static constexpr int32_t kBlockSize = 512;

    std::vector<uint8_t> bytes;  // 1 to kMaxLength bytes

    int32_t length() const { return static_cast<int32_t>(bytes.size()); }
    // The length divided by the block size, rounded up: 512 at most.
    int32_t BlockCount() const { return (length() - 1) / kBlockSize + 1; }
    // The block that starts at the offset: kBlockSize bytes, or the rest of the image.
    std::span<const uint8_t> BlockFrom(int32_t offset) const {
        return std::span(bytes).subspan(
            static_cast<size_t>(offset),
            static_cast<size_t>(std::min(kBlockSize, length() - offset)));
    }
};

// Why a file gives no image.
struct ImageFailure {
    enum Reason { CannotOpen, Empty, TooLong };
    Reason reason;
    uint64_t fileLength = 0;  // for TooLong: the file's length in bytes

    bool operator==(const ImageFailure&) const = default;
};

// Reads the whole file; the file is not looked into, and any file of 1 to kMaxLength bytes
// is an image. A longer file is refused: a bridge given only its first part would be left
// with a cut-off image.
std::variant<FirmwareImage, ImageFailure> ReadFirmwareImage(const std::string& fileName);

}  // namespace orvanel
