/*
 * Checks reading a firmware file into memory and handing it out in blocks of 512 bytes.
 * ReadFirmwareImage returns a variant, either the whole image or an ImageFailure, and
 * ImageFailureText turns the latter and the file name into status text. The tests write real files
 * to a temporary folder, so opening and length checks run against the file system.
 */
#include <gtest/gtest.h>

#include <optional>
#include <variant>

#include "support/TemporaryFolder.h"
#include "upgrade/FirmwareImage.h"
#include "upgrade/LoaderStatus.h"

namespace orvanel {
namespace {

// Bytes that differ from block to block and within a block, so a shifted or repeated block shows.
std::vector<uint8_t> Pattern(size_t length) {
    std::vector<uint8_t> bytes(length);
    // i * 7 alone repeats after 256 bytes, which would make all blocks equal. Adding i / 512
    // shifts each block: byte 0 is 0, while byte 512 is 3585, cut to 1.
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 512);
    return bytes;
}

// A file of 1 to 262144 bytes is served whole; any other is refused, with the status text
// that says why.
struct SizeCase {
    const char* name;
    size_t fileLength;
    std::optional<ImageFailure> refusal;
    const char* refusalText;
    int32_t blockCount;
    int32_t lastBlockLength;
};

void PrintTo(const SizeCase& c, std::ostream* out) {
    *out << c.name;
}

class ImageSizes : public testing::TestWithParam<SizeCase> {};

TEST_P(ImageSizes, AreServedWholeInBlocksOf512OrRefused) {
    const auto& c = GetParam();
    test::TemporaryFolder folder;
    const auto content = Pattern(c.fileLength);
    const std::string fileName = folder.Write("image.kbf", content);
    auto read = ReadFirmwareImage(fileName);
    if (c.refusal) {
        ASSERT_TRUE(std::holds_alternative<ImageFailure>(read));
        EXPECT_EQ(std::get<ImageFailure>(read), *c.refusal);
        EXPECT_EQ(ImageFailureText(std::get<ImageFailure>(read), fileName), c.refusalText);
        // The rest needs an image; std::get for one would throw on a refusal.
        return;
    }
    ASSERT_TRUE(std::holds_alternative<FirmwareImage>(read));
    const auto& image = std::get<FirmwareImage>(read);
    EXPECT_EQ(image.bytes, content);
    EXPECT_EQ(image.BlockCount(), c.blockCount);
    // BlockFrom takes a byte offset, not a block number: block 2 starts at 512. The last block is
    // left out because it may be shorter.
    for (int32_t block = 1; block < c.blockCount; ++block)
        EXPECT_EQ(image.BlockFrom((block - 1) * 512).size(), 512u) << "block " << block;
    const auto last = image.BlockFrom((c.blockCount - 1) * 512);
    EXPECT_EQ(last.size(), static_cast<size_t>(c.lastBlockLength));
    // Equal end addresses show that the block is a view into the image's own bytes, not a copy, so
    // the image must outlive it.
    EXPECT_EQ(last.data() + last.size(), image.bytes.data() + image.bytes.size());
}

// 513 bytes need a second block holding 1 byte. 262144 is exactly 512 times 512, so the largest
// file ends in a full block with no empty one after it.
INSTANTIATE_TEST_SUITE_P(
    Lengths, ImageSizes,
    testing::Values(SizeCase{"Empty", 0, ImageFailure{ImageFailure::Empty}, "Invalid Image...", 0,
                             0},
                    SizeCase{"OneByte", 1, std::nullopt, "", 1, 1},
                    SizeCase{"OneBlockAndOneByte", 513, std::nullopt, "", 2, 1},
                    SizeCase{"Largest", 262144, std::nullopt, "", 512, 512},
                    SizeCase{"OneByteTooLong", 262145, ImageFailure{ImageFailure::TooLong, 262145},
                             "Size 262145, max 262144", 0, 0},
                    SizeCase{"TwiceTheLargest", 524288, ImageFailure{ImageFailure::TooLong, 524288},
                             "Size 524288, max 262144", 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// No such file, or no name at all: the status names what was asked for.
TEST(FirmwareImageFile, ThatCannotBeOpenedIsNoImage) {
    test::TemporaryFolder folder;
    const struct {
        std::string fileName;
        const char* text;
    } cases[] = {{folder.path() + "/missing.kbf", "Cannot open missing.kbf"}, {"", "No file chosen"}};
    for (const auto& c : cases) {
        const auto read = ReadFirmwareImage(c.fileName);
        ASSERT_TRUE(std::holds_alternative<ImageFailure>(read)) << c.fileName;
        EXPECT_EQ(std::get<ImageFailure>(read), ImageFailure{ImageFailure::CannotOpen})
            << c.fileName;
        EXPECT_EQ(ImageFailureText(std::get<ImageFailure>(read), c.fileName), c.text);
    }
}

}  // namespace
}  // namespace orvanel
