#include <gtest/gtest.h>

#include <poll.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "ClientFixture.h"
#include "support/FrameData.h"
#include "support/GroupSender.h"
#include "platform/Socket.h"
#include "support/SpawnedProcess.h"

namespace orvanel {
namespace {

using test::DataWord;

using namespace test;

constexpr uint64_t kBridgeBus = 0x0056656CFDD60005;
constexpr uint64_t kBridgeMac = 0xAABBCC000005;

class SimulatedBridge : public TwoLinks {
protected:
    void SetUp() override {
        ASSERT_FALSE(simulator.WaitForLine("ready AA-BB-CC-00-00-05 198.51.100.2").empty());
        client->SetListener(&listener);
        client->Open();
    }

    // Sends one configuration request as the program does and closes the connection again
    // unless a reply is awaited.
    void Request(std::initializer_list<uint8_t> data) {
        client->ConnectTcp(Ip("198.51.100.2"), ConnectionTag{1, 1});
        ASSERT_TRUE(client->QueueFrame(CanFrame(1, false, static_cast<unsigned>(data.size()), DataWord(data))));
        client->FlushTo(Ip("198.51.100.2"), FrameKind::BridgeCommand);
    }

    SpawnedProcess simulator{b1, {BRIDGE_SIMULATOR, "--bridge",
                                  "mac=AA-BB-CC-00-00-05,address=198.51.100.2,bitrate=250,"
                                  "bus=0x0056656CFDD60005,version=103,build=815,"
                                  "static=203.0.113.50,switch=1,period=50"}};
    ScopedNetns inPc{pc};
    std::unique_ptr<CanUdpClient> client = MakeClient();
    size_t seen = 0;
};

bool IsHeartbeat(const CanPacket& p) { return p.bridgeMessage() && p.identifier() == 0; }
bool IsReply(const CanPacket& p) { return p.bridgeMessage() && p.identifier() == 1; }

TEST_F(SimulatedBridge, AnswersQueriesWithItsSettingsAndAppliesStores) {
    const auto heartbeat = NextPacket(listener, seen, IsHeartbeat);
    ASSERT_TRUE(heartbeat);
    EXPECT_EQ(heartbeat->dataWord(), DataWord({0x00, 0xFA, 0x05, 0x00, 0x00, 0xCC, 0xBB, 0xAA}));
    EXPECT_EQ(heartbeat->busId(), kBridgeBus);
    EXPECT_EQ(heartbeat->senderAddress(), Ip("198.51.100.2"));

    Request({0x17, 0, 0, 0, 0, 0});
    EXPECT_EQ(simulator.WaitForLine("request"),
              "request AA-BB-CC-00-00-05 flags 40 length 6 data 17 00 00 00 00 00");
    auto reply = NextPacket(listener, seen, IsReply);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->dataWord(), DataWord({0x57, 203, 0, 113, 50, 0x01, 0, 0}));
    EXPECT_EQ(reply->busId(), kBridgeBus);
    EXPECT_EQ(reply->clientId(), kBridgeMac);

    // The connection stays open for the second query: its reply comes as a bare frame.
    Request({0x16, 0, 0, 0, 0, 0, 0, 0});
    reply = NextPacket(listener, seen, IsReply);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->dataWord(), DataWord({0x56, 0, 0, 0x00, 0x67, 0x00, 0x03, 0x2F}));
    EXPECT_EQ(reply->busId(), kOwnBusId);
    EXPECT_EQ(reply->clientId(), kBridgeMac);
    client->CloseTcp();
    EXPECT_FALSE(simulator.WaitForLine("closed AA-BB-CC-00-00-05 from 198.51.100.1").empty());

    Request({0x85, 0x01, 0xF4});
    client->CloseTcp();
    EXPECT_EQ(simulator.WaitForLine("request"),
              "request AA-BB-CC-00-00-05 flags 40 length 3 data 85 01 F4");
    const auto changed = NextPacket(listener, seen, [](const CanPacket& p) {
        return IsHeartbeat(p) && (p.dataWord() & 0xFFFF) == DataWord({0x01, 0xF4});
    });
    EXPECT_TRUE(changed);
}

// With reset=once the bridge reads the first connection's request and ends the connection
// with a reset, not an orderly close; the next connection is answered.
TEST_F(TwoLinks, ABridgeThatResetsOnceAbortsOnlyItsFirstConnection) {
    SpawnedProcess simulator{b1, {BRIDGE_SIMULATOR, "--bridge",
                                  "mac=AA-BB-CC-00-00-06,address=198.51.100.2,reset=once"}};
    ASSERT_FALSE(simulator.WaitForLine("ready").empty());
    ScopedNetns inPc{pc};
    std::vector<uint8_t> request = {0, 0, 0, 1, 0, 0, 0, 1};  // the connection tag
    const auto message = EncodeFrames(std::vector{CanFrame(1, false, 6, DataWord({0x17}))},
                                      kOwnBusId, 0x0A0B, true, FrameKind::BridgeCommand);
    request.insert(request.end(), message.begin(), message.end());
    for (const bool resets : {true, false}) {
        SCOPED_TRACE(resets ? "first connection" : "second connection");
        platform::Socket socket = platform::Socket::Tcp();
        ASSERT_TRUE(socket.Connect(Ip("198.51.100.2"), 4876, std::chrono::seconds(2)));
        ASSERT_EQ(socket.Send(request.data(), request.size()), static_cast<long>(request.size()));
        pollfd readable = {socket.descriptor(), POLLIN, 0};
        ASSERT_EQ(poll(&readable, 1, 5000), 1);
        uint8_t reply[64];
        const long count = socket.Receive(reply, sizeof reply);
        if (resets) {
            EXPECT_EQ(count, -1);
            EXPECT_EQ(platform::LastSocketError(), ECONNRESET);
            EXPECT_FALSE(simulator.WaitForLine("aborted AA-BB-CC-00-00-06 from 198.51.100.1").empty());
        } else {
            EXPECT_EQ(count, static_cast<long>(kHeaderSize + kFrameSize));
        }
    }
}

// What a bridge says it has sent to the group, from its "sent" line.
struct SentToGroup {
    unsigned long long heartbeats = 0, datagrams = 0, frames = 0, unsent = 0;
};
std::optional<SentToGroup> ParseSent(const std::string& line) {
    SentToGroup sent;
    if (std::sscanf(line.c_str(), "sent %*s heartbeats %llu datagrams %llu frames %llu unsent %llu",
                    &sent.heartbeats, &sent.datagrams, &sent.frames, &sent.unsent) != 4)
        return std::nullopt;
    return sent;
}

// What a listener on the PC's side heard of one bridge: heartbeats, and the bus's frames,
// each checked to be the next one of the bus.
struct HeardOnGroup {
    SentToGroup counts;
    size_t fullDatagrams = 0;
    std::vector<std::string> faults;

    void Take(const std::vector<uint8_t>& datagram) {
        const auto packets = DecodeDatagram(datagram.data(), datagram.size(), true, 0, 0);
        if (packets.size() == 1 && packets[0].bridgeMessage() && packets[0].identifier() == 0) {
            ++counts.heartbeats;
            return;
        }
        ++counts.datagrams;
        if (packets.size() == kMaxFramesPerDatagram) ++fullDatagrams;
        if (packets.empty() || datagram.size() != kHeaderSize + kFrameSize * packets.size())
            faults.push_back("a datagram of " + std::to_string(datagram.size()) + " bytes");
        for (const CanPacket& p : packets) {
            const uint64_t n = counts.frames++;
            if (p.bridgeMessage() || p.extended() || p.remote() || p.length() != 8 ||
                p.busId() != kBridgeBus || p.clientId() != kBridgeMac ||
                p.identifier() != 0x100 + n % 0x700 || p.dataWord() != n)
                faults.push_back("frame " + std::to_string(n) + " with data word " +
                                 std::to_string(p.dataWord()));
        }
    }
};

// The bus frames go paced, numbered without a gap, and after a stall the backlog follows at
// once in full datagrams; the counts the bridge logs match what arrived.
TEST_F(TwoLinks, SimulatedBusTrafficArrivesWholeAndIsCounted) {
    GroupListener group(pc, "198.51.100.1");
    SpawnedProcess simulator(b1, {BRIDGE_SIMULATOR, "--bridge",
                                  "mac=AA-BB-CC-00-00-05,address=198.51.100.2,"
                                  "bus=0x0056656CFDD60005,period=100,traffic=3000"});
    ASSERT_FALSE(simulator.WaitForLine("ready AA-BB-CC-00-00-05").empty());
    HeardOnGroup heard;
    const auto hearUntil = [&](auto condition) {
        for (int i = 0; i < 100000 && !condition(); ++i) {
            const auto datagram = group.Receive(std::chrono::seconds(2));
            if (!datagram) return false;
            heard.Take(*datagram);
        }
        return condition();
    };
    ASSERT_TRUE(hearUntil([&] { return heard.counts.frames >= 600 && heard.counts.heartbeats >= 2; }));

    // Stopped until the link has been quiet for a while, the bridge owes hundreds of frames.
    simulator.Signal(SIGSTOP);
    while (const auto datagram = group.Receive(std::chrono::milliseconds(300))) heard.Take(*datagram);
    simulator.Signal(SIGCONT);
    ASSERT_TRUE(hearUntil([&] { return heard.fullDatagrams > 0; }));

    simulator.Signal(SIGUSR1);
    const auto sofar = ParseSent(simulator.WaitForLine("sent AA-BB-CC-00-00-05"));
    ASSERT_TRUE(sofar);
    // The report does not stop the bridge.
    ASSERT_TRUE(hearUntil([&] { return heard.counts.frames > sofar->frames; }));
    simulator.Signal(SIGTERM);
    const auto sent = ParseSent(simulator.WaitForLine("sent AA-BB-CC-00-00-05"));
    ASSERT_TRUE(sent);
    EXPECT_EQ(simulator.WaitForExit(), 0);
    while (const auto datagram = group.Receive(std::chrono::milliseconds(200))) heard.Take(*datagram);
    EXPECT_EQ(heard.counts.heartbeats, sent->heartbeats);
    EXPECT_EQ(heard.counts.datagrams, sent->datagrams);
    EXPECT_EQ(heard.counts.frames, sent->frames);
    EXPECT_EQ(sent->unsent, 0u);
    EXPECT_EQ(heard.faults, std::vector<std::string>());
}

}  // namespace
}  // namespace orvanel
