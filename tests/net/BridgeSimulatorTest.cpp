#include <gtest/gtest.h>

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <tuple>

#include "ClientFixture.h"
#include "bridges/BridgeEntry.h"
#include "platform/InterfaceTable.h"
#include "platform/Socket.h"
#include "support/BenchLab.h"
#include "support/FrameData.h"
#include "support/GroupSender.h"
#include "support/SimulatedBridges.h"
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

// The heartbeats that a PC hears, each with the time it was handed over.
class HeardHeartbeats : public PacketReceivedListener {
public:
    using Clock = std::chrono::steady_clock;
    struct Heard {
        BridgeEntry bridge;
        Clock::time_point time;
    };

    void OnPacketReceived(CanPacket* packet) override {
        if (!IsHeartbeat(*packet)) return;
        std::lock_guard lock(mutex_);
        heard_.push_back({EntryFromHeartbeat(*packet), Clock::now()});
    }
    std::vector<Heard> heard() {
        std::lock_guard lock(mutex_);
        return heard_;
    }
    // Polls until the condition holds for what was heard; false when it did not within the bound.
    template <typename Condition>
    bool WaitUntil(Condition condition, std::chrono::milliseconds bound = std::chrono::seconds(5)) {
        const auto deadline = Clock::now() + bound;
        while (!condition(heard())) {
            if (Clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

private:
    std::mutex mutex_;
    std::vector<Heard> heard_;
};

std::set<uint64_t> MacsOf(const std::vector<HeardHeartbeats::Heard>& heard) {
    std::set<uint64_t> macs;
    for (const auto& h : heard) macs.insert(h.bridge.mac);
    return macs;
}

// The IPv4 addresses on the interfaces of a host.
std::set<std::string> AddressesOf(const NetNamespace& host) {
    ScopedNetns inside(host);
    std::set<std::string> addresses;
    for (const auto& row : platform::ReadInterfaceTable())
        addresses.insert(platform::FormatIpv4(row.address));
    return addresses;
}

// The addresses of BenchLab's host of bridges before any bench.
const std::set<std::string> kBridgesHostAddresses = {"127.0.0.1", "198.51.100.2", "203.0.113.2"};

// A PC that hears the simulator's bench bridges on two links (see BenchLab) through the
// transport client as the program opens it.
class BenchOfBridges : public testing::Test {
protected:
    void Listen() {
        ScopedNetns inPc(bench.pc);
        client->SetListener(&listener);
        client->Open();
    }

    BenchLab bench;
    HeardHeartbeats listener;
    std::unique_ptr<CanUdpClient> client = MakeClient();
};

// Bridges from --bench and --bridge in one run: the bench bridges are counted over all --bench
// options, each on its own address counted up within its network (a /29 filled to its last
// host here), with the items given for all; their addresses go again when the simulator stops.
TEST_F(BenchOfBridges, BridgesAreHeardWithCountedMacsAndAddresses) {
    const auto simulator = StartSimulator(
        bench.bridges,
        {"--bench",
         "6,address=198.51.100.9/29,device=" + bench.linkA.second + ",bitrate=125,period=50",
         "--bridge", "mac=AA-BB-CC-00-00-05,address=198.51.100.2,period=50",
         "--bench", "2,address=203.0.113.10/24,device=" + bench.linkB.second + ",period=50"},
        9);
    // By MAC: the bridge's address, the PC's address that heard it, its bit rate.
    using Seen = std::map<std::string, std::tuple<std::string, std::string, int>>;
    Seen expected;
    for (int k = 1; k <= 6; ++k)
        expected[BenchMac(k)] = {"198.51.100." + std::to_string(8 + k), "198.51.100.1", 125};
    expected["AA-BB-CC-00-00-05"] = {"198.51.100.2", "198.51.100.1", 500};
    expected[BenchMac(7)] = {"203.0.113.10", "203.0.113.1", 500};
    expected[BenchMac(8)] = {"203.0.113.11", "203.0.113.1", 500};

    Listen();
    ASSERT_TRUE(listener.WaitUntil([&](const auto& heard) { return MacsOf(heard).size() >= 9; }));
    Seen seen;
    for (const auto& heard : listener.heard())
        seen[MacText(heard.bridge.mac)] = {platform::FormatIpv4(heard.bridge.address),
                                           platform::FormatIpv4(heard.bridge.localAddr),
                                           heard.bridge.bitRate};
    EXPECT_EQ(seen, expected);

    simulator->Signal(SIGTERM);
    EXPECT_EQ(simulator->WaitForExit(), 0);
    EXPECT_EQ(AddressesOf(bench.bridges), kBridgesHostAddresses);
}

// The processor time that a process has used so far, from the system's process table.
std::chrono::duration<double> ProcessorTime(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Its name, in parentheses, may hold spaces; user and system time are the 12th and 13th
    // fields after it, in clock ticks.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    for (int i = 0; i < 11; ++i) fields >> field;
    double user = 0, system = 0;
    fields >> user >> system;
    return std::chrono::duration<double>((user + system) / static_cast<double>(sysconf(_SC_CLK_TCK)));
}

// 256 bridges in one process, more than one test network holds: every one is heard, their
// heartbeats come spread over the period instead of in one burst a period, and the
// simulator sleeps between them.
TEST_F(BenchOfBridges, TwoHundredFiftySixBridgesSendSpreadOverTheirPeriod) {
    using Clock = HeardHeartbeats::Clock;
    constexpr size_t kBridges = 256;
    const auto simulator = StartSimulator(bench.bridges, bench.BenchOptions(kBridges), kBridges);
    Listen();
    ASSERT_TRUE(
        listener.WaitUntil([&](const auto& heard) { return MacsOf(heard).size() == kBridges; }));
    // Four periods of 250 ms more.
    const size_t firstRound = listener.heard().size();
    const Clock::time_point start = Clock::now();
    const auto processorAtStart = ProcessorTime(simulator->pid());
    ASSERT_TRUE(listener.WaitUntil(
        [&](const auto& heard) { return heard.size() >= firstRound + 4 * kBridges; }));
    const double share = (ProcessorTime(simulator->pid()) - processorAtStart) /
                         std::chrono::duration<double>(Clock::now() - start);

    const std::vector<HeardHeartbeats::Heard> heard = listener.heard();
    size_t mostIn10Ms = 0;
    for (size_t first = 0, last = 0; last < heard.size(); ++last) {
        while (heard[last].time - heard[first].time > std::chrono::milliseconds(10)) ++first;
        mostIn10Ms = std::max(mostIn10Ms, last - first + 1);
    }
    EXPECT_LT(mostIn10Ms, kBridges / 2) << "heartbeats in one burst";
    EXPECT_LT(share, 0.25) << "of a processor";
}

// A --bench that cannot be played: the arguments (DEV stands for the first link's device), the
// exit status and the line that says why. Nothing is left added to the host's interfaces.
struct BenchRefusal {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    std::string message;
};

void PrintTo(const BenchRefusal& c, std::ostream* out) {
    *out << c.name;
}

class BenchRefusals : public testing::TestWithParam<BenchRefusal> {
protected:
    BenchLab bench;
};

TEST_P(BenchRefusals, SayWhyAndLeaveNothingBehind) {
    const BenchRefusal& c = GetParam();
    std::vector<std::string> command = {"sh", "-c", "\"$0\" \"$@\" 2>&1", BRIDGE_SIMULATOR};
    for (std::string argument : c.arguments) {
        if (const size_t dev = argument.find("DEV"); dev != std::string::npos)
            argument.replace(dev, 3, bench.linkA.second);
        command.push_back(argument);
    }
    SpawnedProcess simulator(bench.bridges, command);
    EXPECT_EQ(simulator.WaitForLine("orvanel-bridge-sim: "), "orvanel-bridge-sim: " + c.message);
    EXPECT_EQ(simulator.WaitForExit(), c.status);
    simulator.ReadToEnd(std::chrono::seconds(2));
    EXPECT_FALSE(simulator.HasLogged("ready", std::chrono::milliseconds(0)));
    EXPECT_EQ(AddressesOf(bench.bridges), kBridgesHostAddresses);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, BenchRefusals,
    testing::Values(
        BenchRefusal{"NoNumber", {"--bench", "address=198.51.100.10/24,device=DEV"}, 2,
                     "bad item 'address=198.51.100.10/24' in --bench"},
        BenchRefusal{"NoBridges", {"--bench", "0,address=198.51.100.10/24,device=DEV"}, 2,
                     "bad item '0' in --bench"},
        BenchRefusal{"NoPrefixLength", {"--bench", "2,address=198.51.100.10,device=DEV"}, 2,
                     "bad item 'address=198.51.100.10' in --bench"},
        BenchRefusal{"NoDevice", {"--bench", "2,address=198.51.100.10/24"}, 2,
                     "--bench '2,address=198.51.100.10/24' lacks address= or device="},
        BenchRefusal{"PastTheLastHost", {"--bench", "7,address=198.51.100.9/29,device=eth9"}, 2,
                     "--bench '7,address=198.51.100.9/29,device=eth9': the addresses "
                     "198.51.100.9 to 198.51.100.15 are not all hosts of its /29 network"},
        BenchRefusal{"TheNetworksOwnAddress",
                     {"--bench", "1,address=198.51.100.8/29,device=eth9"}, 2,
                     "--bench '1,address=198.51.100.8/29,device=eth9': the addresses "
                     "198.51.100.8 to 198.51.100.8 are not all hosts of its /29 network"},
        BenchRefusal{"MacGiven",
                     {"--bench", "2,address=198.51.100.10/24,device=DEV,mac=AA-BB-CC-00-00-01"}, 2,
                     "bad item 'mac=AA-BB-CC-00-00-01' in --bench"},
        BenchRefusal{"BadBridgeItem",
                     {"--bench", "2,address=198.51.100.10/24,device=DEV,bitrate=fast"}, 2,
                     "bad item 'bitrate=fast' in --bench"},
        BenchRefusal{"SeedWithoutLoader",
                     {"--bench", "2,address=198.51.100.10/24,device=DEV,seed=5"}, 2,
                     "--bench 'mac=02-56-4C-BE-00-01,address=198.51.100.10,seed=5' "
                     "lacks loader="},
        // Another's address is neither taken over nor removed at the end.
        BenchRefusal{"AddressOnTheLinkAlready",
                     {"--bench", "2,address=198.51.100.1/24,device=DEV"}, 1,
                     "198.51.100.2 is on an interface already"},
        // The addresses that could be added go again.
        BenchRefusal{"NoSuchDevice",
                     {"--bench", "2,address=198.51.100.10/24,device=DEV", "--bench",
                      "2,address=203.0.113.10/24,device=nosuch0"},
                     1, "cannot add the bench bridges' addresses"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvanel
