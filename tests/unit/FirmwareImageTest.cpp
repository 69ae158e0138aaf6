#include <gtest/gtest.h>

#include <variant>

#include "FirmwareImage.h"
#include "TemporaryFolder.h"

namespace orvanel {
namespace {

// Bytes that differ from block to block and within a block, so a shifted or repeated block shows.
std::vector<uint8_t> Pattern(size_t length) {
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 512);
    return bytes;
}

struct SizeCase {
    const char* name;
    size_t fileLength;
    int32_t length;  // 0: the file is refused as empty
    int32_t blockCount;
    int32_t lastBlockLength;
};

void PrintTo(const SizeCase& c, std::ostream* out) {
    *out << c.name;
}

class ImageSizes : public testing::TestWithParam<SizeCase> {};

TEST_P(ImageSizes, KeepTheFirst256KiBInBlocksOf512) {
    const auto& c = GetParam();
    test::TemporaryFolder folder;
    const auto content = Pattern(c.fileLength);
    auto read = ReadFirmwareImage(folder.Write("image.kbf", content));
    if (c.length == 0) {
        ASSERT_TRUE(std::holds_alternative<ImageFailure>(read));
        EXPECT_EQ(std::get<ImageFailure>(read), ImageFailure::Empty);
        return;
    }
    ASSERT_TRUE(std::holds_alternative<FirmwareImage>(read));
    const auto& image = std::get<FirmwareImage>(read);
    EXPECT_EQ(image.length(), c.length);
    EXPECT_EQ(image.BlockCount(), c.blockCount);
    EXPECT_EQ(image.bytes, std::vector<uint8_t>(content.begin(), content.begin() + c.length));
    for (int32_t block = 1; block < c.blockCount; ++block)
        EXPECT_EQ(image.BlockFrom((block - 1) * 512).size(), 512u) << "block " << block;
    const auto last = image.BlockFrom((c.blockCount - 1) * 512);
    EXPECT_EQ(last.size(), static_cast<size_t>(c.lastBlockLength));
    EXPECT_EQ(last.data() + last.size(), image.bytes.data() + image.bytes.size());
}

INSTANTIATE_TEST_SUITE_P(Lengths, ImageSizes,
                         testing::Values(SizeCase{"Empty", 0, 0, 0, 0},
                                         SizeCase{"OneByte", 1, 1, 1, 1},
                                         SizeCase{"OneBlockAndOneByte", 513, 513, 2, 1},
                                         SizeCase{"Largest", 262144, 262144, 512, 512},
                                         SizeCase{"OneByteTooLong", 262145, 262144, 512, 512}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FirmwareImageFile, ThatCannotBeOpenedIsNoImage) {
    test::TemporaryFolder folder;
    for (const std::string& name : {folder.path() + "/missing.kbf", std::string()}) {
        const auto read = ReadFirmwareImage(name);
        ASSERT_TRUE(std::holds_alternative<ImageFailure>(read)) << name;
        EXPECT_EQ(std::get<ImageFailure>(read), ImageFailure::CannotOpen) << name;
    }
}

}  // namespace
}  // namespace orvanel
