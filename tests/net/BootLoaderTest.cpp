#include <gtest/gtest.h>

#include <net/if.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ClientFixture.h"
#include "support/FrameData.h"
#include "support/GroupSender.h"
#include "support/ScriptedBootServer.h"
#include "support/SimulatedBridges.h"
#include "support/SpawnedProcess.h"

namespace orvanel {
namespace {

using namespace std::chrono_literals;
using namespace test;

constexpr uint64_t kBridgeMac = 0xAABBCC000005;
const std::string kLog = "boot AA-BB-CC-00-00-05 ";
const std::string kOffered = "203.0.113.77";
const std::string kReadRequestText("\0\1firmware.bin\0octet\0", 21);
const std::vector<uint8_t> kReadRequest(kReadRequestText.begin(), kReadRequestText.end());

// Bytes that differ from one block to the next, so that a block taken twice or out of place
// shows; images of another start differ in every byte.
std::vector<uint8_t> Pattern(size_t length, uint8_t start = 3) {
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>((i * 7 + start) % 251);
    return bytes;
}

std::vector<uint8_t> Block(const std::vector<uint8_t>& image, uint16_t block) {
    const size_t start = std::min(image.size(), (block - 1) * size_t{512});
    const size_t end = std::min(image.size(), start + 512);
    return {image.begin() + static_cast<std::ptrdiff_t>(start),
            image.begin() + static_cast<std::ptrdiff_t>(end)};
}

// An interface's hardware address or IPv4 address as the interface table of its host holds it.
std::optional<ifreq> AskDevice(const NetNamespace& host, const std::string& device,
                               unsigned long request) {
    ScopedNetns inside(host);
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq answer{};
    device.copy(answer.ifr_name, IFNAMSIZ - 1);
    const bool answered = fd >= 0 && ioctl(fd, request, &answer) == 0;
    if (fd >= 0) close(fd);
    if (!answered) return std::nullopt;
    return answer;
}

std::string MacText(const ifreq& answer) {
    char text[18];
    const auto* octets = reinterpret_cast<const uint8_t*>(answer.ifr_hwaddr.sa_data);
    std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", octets[0], octets[1],
                  octets[2], octets[3], octets[4], octets[5]);
    return text;
}

// The hardware address in a BOOTP request's chaddr, as the boot loader's lines show it.
std::string RequestMac(const std::vector<uint8_t>& request) {
    char text[18];
    std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", request[28], request[29],
                  request[30], request[31], request[32], request[33]);
    return text;
}

// The lines a boot loader has logged so far.
std::vector<std::string> BootLines(const SpawnedProcess& process) {
    std::vector<std::string> lines;
    for (const std::string& line : process.lines())
        if (line.starts_with("boot ")) lines.push_back(line);
    return lines;
}

std::vector<std::string> Prefixed(const std::string& prefix,
                                  const std::vector<std::string>& events) {
    std::vector<std::string> lines;
    for (const std::string& event : events) lines.push_back(prefix + event);
    return lines;
}

// What the scripted server does beyond serving each block once after the ACK of the one
// before.
struct ServerScript {
    uint16_t sentTwice = 0;       // this block goes out twice
    uint16_t misnumbered = 0;     // this block goes out under the next block's number
    bool emptyBlockAtEnd = true;  // after a last block of 512 bytes, as TFTP ends a file
    std::optional<std::chrono::milliseconds> resendAfter = std::nullopt;  // without its ACK
};
constexpr int kMostResends = 20;  // of one block

// A PC and a boot loader's host on one link, the boot loader's end without an address, and
// a server scripted by each test on the PC's end.
class BootLoaderLink : public testing::Test {
protected:
    BootLoaderLink() { lab.WaitForCarriers(); }
    ~BootLoaderLink() override { std::filesystem::remove_all(folder); }

    static std::string MakeFolder() {
        char pattern[] = "/tmp/orvanel-boot-XXXXXX";
        return mkdtemp(pattern);
    }

    // Returns the file's path.
    std::string WriteImage(const std::vector<uint8_t>& image,
                           const std::string& name = "firmware.bin") {
        const std::string path = folder + "/" + name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()),
                   static_cast<std::streamsize>(image.size()));
        return path;
    }

    SpawnedProcess StartBootLoader(const std::string& items) {
        return SpawnedProcess(loader, {BRIDGE_SIMULATOR, "--boot-loader",
                                       "device=" + link.second + ",image=" + imagePath + items});
    }

    // Serves the blocks of `served`, each after the ACK of the one before, and an empty block
    // after a last block of 512 bytes, until the last block's ACK or until an awaited ACK
    // does not come. Returns the ACKs as they came.
    std::vector<uint16_t> Serve(const std::vector<uint8_t>& served,
                                const ServerScript& script = {}) {
        std::vector<uint16_t> acks;
        for (uint16_t block = 1;; ++block) {
            const uint16_t number = block == script.misnumbered ? block + 1 : block;
            for (int copy = 0; copy < (block == script.sentTwice ? 2 : 1); ++copy)
                server.SendData(number, Block(served, block), kOffered);
            for (int resends = 0; acks.empty() || acks.back() != number;) {
                const auto datagram = server.ReceiveTftp(script.resendAfter.value_or(2s));
                if (!datagram && script.resendAfter && ++resends <= kMostResends) {
                    server.SendData(number, Block(served, block), kOffered);
                    continue;
                }
                if (!datagram) return acks;
                const auto acked = AckedBlock(datagram->bytes);
                if (!acked) ADD_FAILURE() << "not an ACK: " << datagram->bytes.size() << " bytes";
                acks.push_back(acked.value_or(0));
            }
            if (Block(served, block).size() < 512) return acks;
            if (!script.emptyBlockAtEnd && block * size_t{512} >= served.size()) return acks;
        }
    }

    // Serves several boot loaders' reads at once, each the image given for its offered
    // address: a read request brings block 1 and the ACK of the block last sent the next one;
    // whenever they have all been quiet for 300 ms, the blocks they await go again, unless
    // the test finds them finished. False when they did not finish within the bound.
    bool ServeAtOnce(const std::map<std::string, std::vector<uint8_t>>& images,
                     const std::function<bool()>& finished) {
        std::map<std::string, uint16_t> sent;  // by offered address
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            const auto datagram = server.ReceiveTftp(300ms);
            if (!datagram) {
                if (finished()) return true;
                for (const auto& [address, block] : sent)
                    server.SendData(block, Block(images.at(address), block), address);
                continue;
            }
            const auto image = images.find(datagram->sender);
            if (image == images.end()) continue;
            uint16_t& block = sent[datagram->sender];
            if (datagram->bytes == kReadRequest)
                block = 0;
            else if (AckedBlock(datagram->bytes) != block || Block(image->second, block).size() < 512)
                continue;
            ++block;
            server.SendData(block, Block(image->second, block), datagram->sender);
        }
        return false;
    }

    // Answers the boot loader's request; true once its read request has come.
    bool ReadRequested() {
        const auto request = server.ReceiveBootp();
        if (!request) return false;
        server.Offer(request->bytes, kOffered);
        const auto readRequest = server.ReceiveTftp();
        return readRequest && readRequest->bytes == kReadRequest;
    }

    // Any ACKs that came after Serve stopped waiting.
    void TakeLateAcks(std::vector<uint16_t>& acks) {
        while (const auto datagram = server.ReceiveTftp(0ms))
            acks.push_back(AckedBlock(datagram->bytes).value_or(0));
    }

    NetLab lab;
    NetNamespace& pc = lab.AddHost();
    NetNamespace& loader = lab.AddHost();
    std::pair<std::string, std::string> link = lab.Link(pc, "203.0.113.1/24", loader, "");
    ScriptedBootServer server{pc, link.first, "203.0.113.1"};
    std::string folder = MakeFolder();
    std::string imagePath = folder + "/firmware.bin";
};

// The lines of a whole read: a request answered with the offer, the blocks of an image of
// this length, and the comparison.
std::vector<std::string> ReadLines(const std::string& offered, size_t imageLength) {
    std::vector<std::string> lines = {"request", "offer " + offered + " from 203.0.113.1", "rrq"};
    for (size_t block = 1; block <= imageLength / 512 + 1; ++block)
        lines.push_back("block " + std::to_string(block));
    lines.push_back("done " + std::to_string(imageLength) + " bytes");
    return lines;
}

TEST_F(BootLoaderLink, AsksAgainUntilAnsweredThenReadsFromTheOfferedAddress) {
    const std::optional<ifreq> ownMac = AskDevice(loader, link.second, SIOCGIFHWADDR);
    ASSERT_TRUE(ownMac);
    const std::string log = "boot " + MacText(*ownMac) + " ";
    const std::vector<uint8_t> image = Pattern(700);
    WriteImage(image);
    SpawnedProcess bootLoader = StartBootLoader("");  // no mac=: the device's own goes out

    const auto request = server.ReceiveBootp();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->sender, "0.0.0.0");
    EXPECT_EQ(request->port, 68);
    std::vector<uint8_t> expected(300, 0);
    expected[0] = 1;  // op
    expected[1] = 1;  // htype
    expected[2] = 6;  // hlen
    ASSERT_EQ(request->bytes.size(), 300u);
    std::copy_n(request->bytes.begin() + 4, 4, expected.begin() + 4);  // xid, at random
    std::copy_n(ownMac->ifr_hwaddr.sa_data, 6, expected.begin() + 28);
    const std::string serverName = "stellaris";
    std::copy(serverName.begin(), serverName.end(), expected.begin() + 44);
    EXPECT_EQ(request->bytes, expected);

    // A reply to another transaction, or to another boot loader's hardware address, is passed
    // over; the request goes again, unchanged.
    for (const size_t changed : {7, 33}) {  // a byte of the xid, of chaddr
        SCOPED_TRACE("byte " + std::to_string(changed) + " changed");
        std::vector<uint8_t> notOurs = request->bytes;
        notOurs[changed] ^= 0x01;
        server.Offer(notOurs, "203.0.113.66");
        const auto again = server.ReceiveBootp();
        ASSERT_TRUE(again);
        EXPECT_EQ(again->bytes, request->bytes);
    }
    server.Offer(request->bytes, kOffered);

    // The read request is answered only when it comes the second time.
    for (int i = 0; i < 2; ++i) {
        const auto received = server.ReceiveTftp();
        ASSERT_TRUE(received);
        EXPECT_EQ(received->bytes, kReadRequest);
        EXPECT_EQ(received->sender, kOffered);
        EXPECT_EQ(received->port, 13633);
    }
    for (uint16_t block = 1; block <= 2; ++block) {
        server.SendData(block, Block(image, block), kOffered);
        const auto ack = server.ReceiveTftp();
        ASSERT_TRUE(ack);
        EXPECT_EQ(ack->bytes, (std::vector<uint8_t>{0, 4, 0, static_cast<uint8_t>(block)}));
        EXPECT_EQ(ack->sender, kOffered);
        EXPECT_EQ(ack->port, 13633);
    }

    ASSERT_FALSE(bootLoader.WaitForLine(log + "done").empty());
    EXPECT_EQ(BootLines(bootLoader),
              Prefixed(log, {"request", "offer 203.0.113.77 from 203.0.113.1", "rrq", "block 1",
                             "block 2", "done 700 bytes"}));
    // The offered address goes again with the boot loader.
    for (int waits = 0; waits < 500 && AskDevice(loader, link.second, SIOCGIFADDR); ++waits)
        std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(AskDevice(loader, link.second, SIOCGIFADDR));
}

// How one read goes: the boot loader's image, what the server serves and does, the ACKs
// the server gets and the boot loader's lines after its read request.
struct TransferCase {
    const char* name;
    size_t imageLength;
    std::string items = "";   // more --boot-loader items
    size_t servedLength = 0;  // the image's own length when 0
    std::optional<size_t> changedByte = std::nullopt;
    ServerScript server = {};
    std::vector<uint16_t> acks = {};
    std::vector<std::string> events = {};
};

void PrintTo(const TransferCase& c, std::ostream* out) {
    *out << c.name;
}

class BootLoaderTransfers : public BootLoaderLink, public testing::WithParamInterface<TransferCase> {};

TEST_P(BootLoaderTransfers, AcknowledgeAndCheckAsTheBlocksCome) {
    const TransferCase& c = GetParam();
    const std::vector<uint8_t> image = Pattern(c.imageLength);
    WriteImage(image);
    std::vector<uint8_t> served = Pattern(c.servedLength != 0 ? c.servedLength : c.imageLength);
    if (c.changedByte) served[*c.changedByte] ^= 0xFF;
    SpawnedProcess bootLoader = StartBootLoader(",mac=AA-BB-CC-00-00-05" + c.items);

    ASSERT_TRUE(ReadRequested());
    std::vector<uint16_t> acks = Serve(served, c.server);

    ASSERT_FALSE(bootLoader.WaitForLine(kLog + c.events.back()).empty());
    TakeLateAcks(acks);
    EXPECT_EQ(acks, c.acks);
    std::vector<std::string> events = {"request", "offer 203.0.113.77 from 203.0.113.1", "rrq"};
    events.insert(events.end(), c.events.begin(), c.events.end());
    EXPECT_EQ(BootLines(bootLoader), Prefixed(kLog, events));
}

INSTANTIATE_TEST_SUITE_P(
    Reads, BootLoaderTransfers,
    testing::Values(TransferCase{.name = "OneShortBlock",
                                 .imageLength = 300,
                                 .acks = {1},
                                 .events = {"block 1", "done 300 bytes"}},
                    TransferCase{.name = "ExactMultipleOf512",
                                 .imageLength = 1024,
                                 .acks = {1, 2, 3},
                                 .events = {"block 1", "block 2", "block 3", "done 1024 bytes"}},
                    // Knowing the image's length does not end the read: only a short block does.
                    TransferCase{.name = "ExactMultipleOf512WithoutEmptyBlock",
                                 .imageLength = 1024,
                                 .items = ",timeout=1500",
                                 .server = {.emptyBlockAtEnd = false},
                                 .acks = {1, 2},
                                 .events = {"block 1", "block 2", "failed timeout"}},
                    TransferCase{.name = "ByteDiffers",
                                 .imageLength = 1000,
                                 .changedByte = 700,
                                 .acks = {1, 2},
                                 .events = {"block 1", "block 2", "mismatch at 700"}},
                    TransferCase{.name = "ServedShorter",
                                 .imageLength = 1000,
                                 .servedLength = 900,
                                 .acks = {1, 2},
                                 .events = {"block 1", "block 2", "mismatch at 900"}},
                    TransferCase{.name = "ServedLonger",
                                 .imageLength = 1000,
                                 .servedLength = 1100,
                                 .acks = {1, 2, 3},
                                 .events = {"block 1", "block 2", "block 3", "mismatch at 1000"}},
                    // The server does not send again, so the read stalls until the time-out.
                    TransferCase{
                        .name = "DropAck",
                        .imageLength = 1200,
                        .items = ",drop-ack=2,timeout=1500",
                        .acks = {1},
                        .events = {"block 1", "block 2", "dropped ack 2", "failed timeout"}},
                    TransferCase{.name = "RepeatAck",
                                 .imageLength = 1200,
                                 .items = ",repeat-ack=2",
                                 .acks = {1, 2, 2, 3},
                                 .events = {"block 1", "block 2", "block 3", "done 1200 bytes"}},
                    TransferCase{.name = "RepeatedBlockAckedAgainNotTakenTwice",
                                 .imageLength = 1200,
                                 .server = {.sentTwice = 2},
                                 .acks = {1, 2, 2, 3},
                                 .events = {"block 1", "block 2", "block 3", "done 1200 bytes"}},
                    TransferCase{.name = "BlockOutOfOrder",
                                 .imageLength = 1200,
                                 .server = {.misnumbered = 2},
                                 .acks = {1},
                                 .events = {"block 1", "failed block 3 out of order"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Boot loaders that run at once on one link, as a bench's do after their bridges' Reset: each
// asks from 0.0.0.0 even while others already hold their offered addresses there, takes only
// the offer made to its own hardware address, and reads its own image at its own address.
TEST_F(BootLoaderLink, SeveralBootLoadersOnOneLinkEachReadTheirOwnImage) {
    const std::vector<std::string> macs = {"AA-BB-CC-00-00-01", "AA-BB-CC-00-00-02",
                                           "AA-BB-CC-00-00-03"};
    std::map<std::string, std::string> offered;          // by MAC
    std::map<std::string, std::vector<uint8_t>> images;  // by offered address
    std::vector<std::unique_ptr<SpawnedProcess>> bootLoaders;
    for (size_t i = 0; i < macs.size(); ++i) {
        const std::string address = "203.0.113.7" + std::to_string(i + 1);
        offered[macs[i]] = address;
        images[address] = Pattern(700 + 400 * i, static_cast<uint8_t>(50 * i));
        const std::string path = WriteImage(images[address], "image" + std::to_string(i));
        bootLoaders.push_back(std::make_unique<SpawnedProcess>(
            loader, std::vector<std::string>{BRIDGE_SIMULATOR, "--boot-loader",
                                             "device=" + link.second + ",image=" + path +
                                                 ",mac=" + macs[i]}));
    }

    // The first to ask is answered alone, and its address is on the link once its read
    // request comes; the others' requests that came meanwhile are passed over, and their
    // next ones answered.
    const auto first = server.ReceiveBootp();
    ASSERT_TRUE(first);
    const std::string firstMac = RequestMac(first->bytes);
    ASSERT_TRUE(offered.contains(firstMac)) << firstMac;
    server.Offer(first->bytes, offered[firstMac]);
    const auto readRequest = server.ReceiveTftp();
    ASSERT_TRUE(readRequest);
    EXPECT_EQ(readRequest->sender, offered[firstMac]);
    while (server.ReceiveBootp(0ms)) {
    }
    std::set<std::string> answered = {firstMac};
    while (answered.size() < macs.size()) {
        const auto request = server.ReceiveBootp();
        ASSERT_TRUE(request) << answered.size() << " of the boot loaders asked";
        const std::string mac = RequestMac(request->bytes);
        EXPECT_EQ(request->sender, "0.0.0.0") << mac;
        ASSERT_TRUE(offered.contains(mac)) << mac;
        if (answered.insert(mac).second) server.Offer(request->bytes, offered[mac]);
    }

    ASSERT_TRUE(ServeAtOnce(images, [&] {
        for (size_t i = 0; i < macs.size(); ++i)
            if (!bootLoaders[i]->HasLogged("boot " + macs[i] + " done", 100ms)) return false;
        return true;
    }));
    for (size_t i = 0; i < macs.size(); ++i) {
        const std::string log = "boot " + macs[i] + " ";
        const size_t length = images[offered[macs[i]]].size();
        EXPECT_EQ(BootLines(*bootLoaders[i]), Prefixed(log, ReadLines(offered[macs[i]], length)));
    }
}

// A bench's bridges given the boot loader's items once for all: on their buttons their boot
// loaders run at once on the boot link, each with its bridge's MAC and a seed of its own, so
// that the same loss takes other packets from each; every bridge then answers upgraded.
TEST_F(BootLoaderLink, BenchBootLoadersRunAtOnceEachWithItsOwnSeed) {
    NetNamespace& bridgeHost = lab.AddHost();
    const std::string device =
        lab.Link(pc, "198.51.100.1/24", bridgeHost, "198.51.100.2/24").second;
    lab.WaitForCarriers();
    const std::vector<uint8_t> image = Pattern(8 * 512 + 100);
    WriteImage(image);
    const auto bridges = StartSimulator(
        bridgeHost,
        {"--bench", "3,address=198.51.100.10/24,device=" + device +
                        ",upgraded-version=110,button,loss=20,loader=" + loader.path() + ":" +
                        link.second + ",image=" + imagePath},
        3);
    bridges->Signal(SIGUSR2);

    std::map<std::string, std::vector<uint8_t>> images;  // by offered address
    std::set<std::string> asked;
    while (asked.size() < 3) {
        const auto request = server.ReceiveBootp();
        ASSERT_TRUE(request) << asked.size() << " of the boot loaders asked";
        if (!asked.insert(RequestMac(request->bytes)).second) continue;
        const std::string offered = "203.0.113.7" + std::to_string(asked.size());
        server.Offer(request->bytes, offered);
        images[offered] = image;
    }
    EXPECT_EQ(asked, (std::set<std::string>{BenchMac(1), BenchMac(2), BenchMac(3)}));
    ASSERT_TRUE(ServeAtOnce(images, [&] {
        for (int k = 1; k <= 3; ++k)
            if (!bridges->HasLogged("upgraded " + BenchMac(k) + " version 110", 100ms))
                return false;
        return true;
    }));

    std::vector<std::vector<std::string>> drops;  // each bridge's, in order
    for (int k = 1; k <= 3; ++k) {
        const std::string dropped = "boot " + BenchMac(k) + " dropped ";
        drops.emplace_back();
        for (const std::string& line : bridges->lines())
            if (line.starts_with(dropped)) drops.back().push_back(line.substr(dropped.size()));
    }
    EXPECT_NE(drops[0], drops[1]);
    EXPECT_NE(drops[0], drops[2]);
    EXPECT_NE(drops[1], drops[2]);
}

// A slow boot loader: no ACK comes before its delay has passed, and each comes after it.
TEST_F(BootLoaderLink, DelayedBootLoaderAcknowledgesEachBlockAfterItsDelay) {
    const std::vector<uint8_t> image = Pattern(700);
    WriteImage(image);
    SpawnedProcess bootLoader = StartBootLoader(",mac=AA-BB-CC-00-00-05,delay=600");
    ASSERT_TRUE(ReadRequested());
    for (uint16_t block = 1; block <= 2; ++block) {
        server.SendData(block, Block(image, block), kOffered);
        EXPECT_FALSE(server.ReceiveTftp(400ms)) << "block " << block << " acknowledged early";
        const auto ack = server.ReceiveTftp();
        ASSERT_TRUE(ack);
        EXPECT_EQ(AckedBlock(ack->bytes), block);
    }
    EXPECT_FALSE(bootLoader.WaitForLine(kLog + "done 700 bytes").empty());
}

// Restarted after block 2, the boot loader asks for the file again instead of acknowledging
// it, and takes the blocks anew from block 1.
TEST_F(BootLoaderLink, RestartedBootLoaderReadsAgainFromBlock1) {
    const std::vector<uint8_t> image = Pattern(1200);
    WriteImage(image);
    SpawnedProcess bootLoader = StartBootLoader(",mac=AA-BB-CC-00-00-05,restart-after=2");
    ASSERT_TRUE(ReadRequested());
    server.SendData(1, Block(image, 1), kOffered);
    const auto ack = server.ReceiveTftp();
    ASSERT_TRUE(ack);
    EXPECT_EQ(AckedBlock(ack->bytes), 1);
    server.SendData(2, Block(image, 2), kOffered);
    const auto again = server.ReceiveTftp();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->bytes, kReadRequest);

    std::vector<uint16_t> acks = Serve(image);
    ASSERT_FALSE(bootLoader.WaitForLine(kLog + "done").empty());
    TakeLateAcks(acks);
    EXPECT_EQ(acks, (std::vector<uint16_t>{1, 2, 3}));
    EXPECT_EQ(BootLines(bootLoader),
              Prefixed(kLog, {"request", "offer 203.0.113.77 from 203.0.113.1", "rrq", "block 1",
                              "block 2", "restart", "rrq", "block 1", "block 2", "block 3",
                              "done 1200 bytes"}));
}

// With a loss, blocks and ACKs go missing on the way; a server that sends a block again
// until its ACK comes still gets the whole image across. The same seed drops the same
// packets in every run; another seed drops others.
TEST_F(BootLoaderLink, SeededLossDropsTheSamePacketsInEveryRun) {
    const std::vector<uint8_t> image = Pattern(20 * 512 + 100);
    WriteImage(image);
    std::vector<std::vector<std::string>> runs;
    for (const char* seed : {"7", "7", "8"}) {
        SCOPED_TRACE(std::string("seed ") + seed);
        SpawnedProcess bootLoader =
            StartBootLoader(",mac=AA-BB-CC-00-00-05,loss=25,seed=" + std::string(seed));
        ASSERT_TRUE(ReadRequested());
        Serve(image, {.resendAfter = 300ms});
        ASSERT_FALSE(bootLoader.WaitForLine(kLog + "done " + std::to_string(image.size())).empty());
        runs.push_back(BootLines(bootLoader));
    }
    const auto count = [&](const std::string& event) {
        return std::count_if(runs[0].begin(), runs[0].end(), [&](const std::string& line) {
            return line.starts_with(kLog + event);
        });
    };
    EXPECT_GT(count("dropped block"), 0);
    EXPECT_GT(count("dropped ack"), 0);
    EXPECT_EQ(runs[0], runs[1]);
    EXPECT_NE(runs[0], runs[2]);
}

bool IsHeartbeatOf(const CanPacket& p, uint64_t mac) {
    return p.bridgeMessage() && p.identifier() == 0 && p.clientId() == mac;
}

// The bridge on a link of its own from the PC, and its boot loader's address-less link. Once
// its boot loader has read the image whole, it answers with its upgraded version.
TEST_F(BootLoaderLink, ResetBridgeIsSilentWhileItsBootLoaderRunsThenRestartsUpgraded) {
    NetNamespace& bridgeHost = lab.AddHost();
    lab.Link(pc, "198.51.100.1/24", bridgeHost, "198.51.100.2/24");
    lab.WaitForCarriers();
    const std::vector<uint8_t> image = Pattern(300);
    WriteImage(image);
    SpawnedProcess bridge(
        bridgeHost,
        {BRIDGE_SIMULATOR, "--bridge",
         "mac=AA-BB-CC-00-00-05,address=198.51.100.2,period=50,version=103,upgraded-version=110,"
         "loader=" +
             loader.path() + ":" + link.second + ",image=" + imagePath + ",repeat-ack=1"});
    ASSERT_FALSE(bridge.WaitForLine("ready").empty());
    ScopedNetns inPc(pc);
    RecordingListener listener;
    const std::unique_ptr<CanUdpClient> client = MakeClient();
    client->SetListener(&listener);
    client->Open();
    size_t seen = 0;
    const auto heartbeat = [](const CanPacket& p) { return IsHeartbeatOf(p, kBridgeMac); };
    const auto marker = [](const CanPacket& p) { return IsHeartbeatOf(p, kBridgeClientId); };
    ASSERT_TRUE(NextPacket(listener, seen, heartbeat));

    client->ConnectTcp(Ip("198.51.100.2"), ConnectionTag{1, 1});
    ASSERT_TRUE(client->QueueFrame(CanFrame(1, false, 1, DataWord({0x98}))));
    client->FlushTo(Ip("198.51.100.2"), FrameKind::BridgeCommand);
    ASSERT_FALSE(bridge.WaitForLine("reset AA-BB-CC-00-00-05").empty());
    client->CloseTcp();

    // Markers sent from the bridge's address between the boot loader's first and second
    // request (half a second apart) frame what the bridge sent meanwhile: the same socket
    // reads both in order.
    GroupSender markers(bridgeHost, "198.51.100.2");
    const auto first = server.ReceiveBootp();
    ASSERT_TRUE(first);
    ASSERT_TRUE(markers.Send(Datagram(kOwnBusId, kBridgeClientId, 1)));
    const auto second = server.ReceiveBootp();
    ASSERT_TRUE(second);
    ASSERT_TRUE(markers.Send(Datagram(kOwnBusId, kBridgeClientId, 1)));
    ASSERT_TRUE(NextPacket(listener, seen, marker));
    const size_t silenceStart = seen;
    ASSERT_TRUE(NextPacket(listener, seen, marker));
    const auto received = listener.received();
    for (size_t i = silenceStart; i < seen; ++i)
        EXPECT_FALSE(heartbeat(received[i].packet)) << "a heartbeat while the boot loader ran";

    server.Offer(second->bytes, kOffered);
    ASSERT_TRUE(server.ReceiveTftp());
    std::vector<uint16_t> acks = Serve(image);
    ASSERT_FALSE(bridge.WaitForLine(kLog + "done").empty());
    TakeLateAcks(acks);
    EXPECT_EQ(acks, (std::vector<uint16_t>{1, 1}));
    EXPECT_EQ(BootLines(bridge), Prefixed(kLog, {"request", "offer 203.0.113.77 from 203.0.113.1",
                                                 "rrq", "block 1", "done 300 bytes"}));
    EXPECT_TRUE(NextPacket(listener, seen, heartbeat)) << "no heartbeat after the restart";
    EXPECT_FALSE(bridge.WaitForLine("upgraded AA-BB-CC-00-00-05 version 110").empty());

    client->ConnectTcp(Ip("198.51.100.2"), ConnectionTag{1, 1});
    ASSERT_TRUE(client->QueueFrame(CanFrame(1, false, 8, DataWord({0x16}))));
    client->FlushTo(Ip("198.51.100.2"), FrameKind::BridgeCommand);
    const auto version = NextPacket(listener, seen, [](const CanPacket& p) {
        return p.bridgeMessage() && p.identifier() == 1;
    });
    ASSERT_TRUE(version);
    EXPECT_EQ(version->dataWord(), DataWord({0x56, 0, 0, 0x00, 110, 0x00, 0x00, 0x01}));
}

}  // namespace
}  // namespace orvanel
