#include <gtest/gtest.h>

#include <net/if.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ClientFixture.h"
#include "support/FrameData.h"
#include "support/GroupSender.h"
#include "ScriptedBootServer.h"
#include "support/SpawnedProcess.h"

namespace orvanel {
namespace {

using namespace std::chrono_literals;
using namespace test;

constexpr uint64_t kBridgeMac = 0xAABBCC000005;
const std::string kLog = "boot AA-BB-CC-00-00-05 ";
const std::string kOffered = "203.0.113.77";

// Bytes that differ from one block to the next, so that a block taken twice or out of place
// shows.
std::vector<uint8_t> Pattern(size_t length) {
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>((i * 7 + 3) % 251);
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

    void WriteImage(const std::vector<uint8_t>& image) {
        std::ofstream(imagePath, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()),
                   static_cast<std::streamsize>(image.size()));
    }

    SpawnedProcess StartBootLoader(const std::string& items) {
        return SpawnedProcess(loader, {BRIDGE_SIMULATOR, "--boot-loader",
                                       "device=" + link.second + ",image=" + imagePath + items});
    }

    // Serves the blocks of `served`, each after the ACK of the one before, until the last
    // block's ACK or until an awaited ACK does not come. `sentTwice` goes out twice;
    // `misnumbered` goes out under the next block's number. Returns the ACKs as they came.
    std::vector<uint16_t> Serve(const std::vector<uint8_t>& served, uint16_t sentTwice = 0,
                                uint16_t misnumbered = 0) {
        std::vector<uint16_t> acks;
        for (uint16_t block = 1;; ++block) {
            const uint16_t number = block == misnumbered ? block + 1 : block;
            for (int copy = 0; copy < (block == sentTwice ? 2 : 1); ++copy)
                server.SendData(number, Block(served, block), kOffered);
            while (acks.empty() || acks.back() != number) {
                const auto datagram = server.ReceiveTftp(2s);
                if (!datagram) return acks;
                const auto acked = AckedBlock(datagram->bytes);
                if (!acked) ADD_FAILURE() << "not an ACK: " << datagram->bytes.size() << " bytes";
                acks.push_back(acked.value_or(0));
            }
            if (block * size_t{512} >= served.size()) return acks;
        }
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

    // A reply to another transaction is passed over; the request goes again, unchanged.
    std::vector<uint8_t> otherTransaction = request->bytes;
    otherTransaction[7] ^= 0x01;
    server.Offer(otherTransaction, "203.0.113.66");
    const auto again = server.ReceiveBootp();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->bytes, request->bytes);
    server.Offer(again->bytes, kOffered);

    // The read request is answered only when it comes the second time.
    const std::string rrqText("\0\1firmware.bin\0octet\0", 21);
    const std::vector<uint8_t> rrq(rrqText.begin(), rrqText.end());
    for (int i = 0; i < 2; ++i) {
        const auto received = server.ReceiveTftp();
        ASSERT_TRUE(received);
        EXPECT_EQ(received->bytes, rrq);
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
    uint16_t sentTwice = 0;
    uint16_t misnumbered = 0;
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

    const auto request = server.ReceiveBootp();
    ASSERT_TRUE(request);
    server.Offer(request->bytes, kOffered);
    ASSERT_TRUE(server.ReceiveTftp());
    std::vector<uint16_t> acks = Serve(served, c.sentTwice, c.misnumbered);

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
                    // No empty block follows: the image's length ends the read.
                    TransferCase{.name = "ExactMultipleOf512",
                                 .imageLength = 1024,
                                 .acks = {1, 2},
                                 .events = {"block 1", "block 2", "done 1024 bytes"}},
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
                    // The read ends once the image's length is in, within the second block.
                    TransferCase{.name = "ServedLonger",
                                 .imageLength = 1000,
                                 .servedLength = 1100,
                                 .acks = {1, 2},
                                 .events = {"block 1", "block 2", "mismatch at 1000"}},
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
                                 .sentTwice = 2,
                                 .acks = {1, 2, 2, 3},
                                 .events = {"block 1", "block 2", "block 3", "done 1200 bytes"}},
                    TransferCase{.name = "BlockOutOfOrder",
                                 .imageLength = 1200,
                                 .misnumbered = 2,
                                 .acks = {1},
                                 .events = {"block 1", "failed block 3 out of order"}}),
    [](const auto& info) { return std::string(info.param.name); });

bool IsHeartbeatOf(const CanPacket& p, uint64_t mac) {
    return p.bridgeMessage() && p.identifier() == 0 && p.clientId() == mac;
}

// The bridge on a link of its own from the PC, and its boot loader's address-less link.
TEST_F(BootLoaderLink, ResetBridgeIsSilentWhileItsBootLoaderRunsThenRestarts) {
    NetNamespace& bridgeHost = lab.AddHost();
    lab.Link(pc, "198.51.100.1/24", bridgeHost, "198.51.100.2/24");
    lab.WaitForCarriers();
    const std::vector<uint8_t> image = Pattern(300);
    WriteImage(image);
    SpawnedProcess bridge(
        bridgeHost,
        {BRIDGE_SIMULATOR, "--bridge",
         "mac=AA-BB-CC-00-00-05,address=198.51.100.2,period=50,loader=" + loader.path() + ":" +
             link.second + ",image=" + imagePath + ",repeat-ack=1"});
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
    client->FlushTo(Ip("198.51.100.2"), true);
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
}

}  // namespace
}  // namespace orvanel
