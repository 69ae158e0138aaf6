/*
 * Reads up to kMaxLength bytes of an image file into memory, or says why there is no image.
 */
#include "FirmwareImage.h"

#include <fstream>

namespace orvanel {

std::variant<FirmwareImage, ImageFailure> ReadFirmwareImage(const std::string& fileName) {
    std::ifstream file(fileName, std::ios::binary);
    if (!file.is_open()) return ImageFailure::CannotOpen;
    FirmwareImage image;
    image.bytes.resize(FirmwareImage::kMaxLength);
    file.read(reinterpret_cast<char*>(image.bytes.data()), FirmwareImage::kMaxLength);
    // A file shorter than the buffer ends the read early; gcount still tells how many bytes
    // arrived.
    image.bytes.resize(static_cast<size_t>(file.gcount()));
    if (image.bytes.empty()) return ImageFailure::Empty;
    return image;
}

}  // namespace orvanel
