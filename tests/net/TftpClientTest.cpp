#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/Files.h"
#include "LoaderFixture.h"
#include "support/SpawnedProcess.h"

namespace orvanel {
namespace {

using namespace test;

// TFTP clients that nobody here wrote, run inside the boot loader's namespace once it has
// taken the offered address. Both send exactly the 21-byte read request from port 13633.
struct ClientCase {
    const char* name;
    const char* command;  // OUTPUT stands for the file it fetches into
};

void PrintTo(const ClientCase& c, std::ostream* out) {
    *out << c.name;
}

const ClientCase kTftpHpa = {
    "TftpHpa", "tftp -m binary -R 13633:13633 198.51.100.1 -c get firmware.bin OUTPUT"};
// curl sets its wait for each block from --max-time (an hour without it).
const ClientCase kCurl = {"Curl",
                          "curl -sS --max-time 5 --tftp-no-options --local-port 13633 -o OUTPUT "
                          "tftp://198.51.100.1/firmware.bin"};

std::vector<std::string> Command(const ClientCase& client, const std::string& output) {
    std::vector<std::string> words;
    std::istringstream text(client.command);
    for (std::string word; text >> word;) words.push_back(word == "OUTPUT" ? output : word);
    return words;
}

// An image that fills its last block ends, as TFTP ends every file, with an empty block.
struct ImageCase {
    const char* name;
    size_t length;
};

void PrintTo(const ImageCase& c, std::ostream* out) {
    *out << c.name;
}

class RealTftpClients : public LoaderLink,
                        public testing::WithParamInterface<std::tuple<ClientCase, ImageCase>> {};

TEST_P(RealTftpClients, FetchTheImageByteForByte) {
    const auto& [client, imageCase] = GetParam();
    const Bytes image = Image(imageCase.length);
    ASSERT_EQ(Start(image), 0);
    ASSERT_TRUE(Offer());
    TakeOfferedAddress();
    const std::string output = folder.path() + "/fetched.bin";
    SpawnedProcess fetch(loader, Command(client, output));
    ASSERT_TRUE(ArriveUntilState(Done));
    // tftp-hpa gives up 25 s after its last block.
    const auto exit = fetch.WaitForExit(std::chrono::seconds(60));
    ASSERT_TRUE(exit);
    EXPECT_EQ(*exit, 0);
    // The file tells what arrived, whatever the client reports.
    const auto fetched = platform::ReadWholeFile(output);
    ASSERT_TRUE(fetched);
    EXPECT_EQ(Bytes(fetched->begin(), fetched->end()), image);
}

INSTANTIATE_TEST_SUITE_P(
    Images, RealTftpClients,
    testing::Combine(testing::Values(kTftpHpa, kCurl),
                     testing::Values(ImageCase{"ShorterThanABlock", 300},
                                     ImageCase{"SeveralBlocks", 1300},
                                     ImageCase{"ExactMultipleOf512", 1024},
                                     ImageCase{"LargestImage", 262144})),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
    });

}  // namespace
}  // namespace orvanel
