/*
 * Loads a firmware file into memory with one bounded read, or tells why the file gives no image.
 */
#include "upgrade/FirmwareImage.h"

#include <fstream>

#include "platform/Files.h"

namespace orvanel {

std::variant<FirmwareImage, ImageFailure> ReadFirmwareImage(const std::string& fileName) {
    std::ifstream file(platform::PathOf(fileName), std::ios::binary);
    if (!file.is_open()) return ImageFailure{ImageFailure::CannotOpen};
    FirmwareImage image;
    image.bytes.resize(FirmwareImage::kMaxLength);
    file.read(reinterpret_cast<char*>(image.bytes.data()), FirmwareImage::kMaxLength);
    image.bytes.resize(static_cast<size_t>(file.gcount()));
    if (image.bytes.empty()) return ImageFailure{ImageFailure::Empty};
    // A file of exactly 262144 bytes fills the buffer without the read meeting the end, so only a
    // look one byte further tells it from a longer file.
    if (file.peek() != std::ifstream::traits_type::eof()) {
        file.seekg(0, std::ios::end);
        return ImageFailure{ImageFailure::TooLong, static_cast<uint64_t>(file.tellg())};
    }
    return image;
}

}  // namespace orvanel
