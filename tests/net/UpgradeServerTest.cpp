#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <utility>

#include "LoaderFixture.h"
#include "support/BootLoaderHosts.h"
#include "support/SpawnedProcess.h"
#include "upgrade/LoaderStatus.h"
#include "upgrade/UpgradeServer.h"

namespace orvanel {
namespace {

using namespace test;
using namespace std::chrono_literals;

const uint64_t kMacA = 0x0A0000C25000;  // 00-50-C2-00-00-0A, as a heartbeat numbers it
const uint64_t kMacB = 0x0B0000C25000;  // 00-50-C2-00-00-0B
const uint64_t kMacOther = 0x990000C25000;
const uint32_t kAddressA = kTemporaryAddress;  // 198.51.100.50
const uint32_t kAddressB = *platform::ParseIpv4("198.51.100.51");
const uint32_t kStranger = *platform::ParseIpv4("198.51.100.77");

// The real sockets, with each DATA block sent noted with the address it went to.
class BlocksByPeer : public TappedSockets {
public:
    long SendTo(int socket, std::span<const uint8_t> datagram, uint32_t address,
                uint16_t port) override {
        if (port == 13633) sent.emplace_back(address, datagram[2] << 8 | datagram[3]);
        return TappedSockets::SendTo(socket, datagram, address, port);
    }
    std::vector<std::pair<uint32_t, int>> sent;
};

// One server serving two boot loaders at once on the PC's link, A (198.51.100.50) and B
// (198.51.100.51), each with its own view; the test acts for both: they ask from no address,
// take the address each was offered and read the image block by block, at the test's time.
class TwoBootLoaders : public testing::Test, protected LinkToBootLoaders {
protected:
    explicit TwoBootLoaders(size_t length = 1100) : image(Image(length)) {}

    void SetUp() override {
        a = Serve(kMacA, kAddressA, viewA);
        b = Serve(kMacB, kAddressB, viewB);
        ASSERT_TRUE(bootLoader.SendTo(BootRequest(1, kMacA), kBroadcast, 67));
        ASSERT_TRUE(ArriveUntil([&] { return server.StateOf(a) == WaitingForRrq; }));
        ASSERT_TRUE(bootLoader.SendTo(BootRequest(2, kMacB), kBroadcast, 67));
        ASSERT_TRUE(ArriveUntil([&] { return server.StateOf(b) == WaitingForRrq; }));
        // Each is offered its own address.
        for (const uint32_t address : {kAddressA, kAddressB}) {
            const auto reply = bootLoader.Receive();
            ASSERT_TRUE(reply);
            const auto octets = platform::Ipv4Octets(address);
            EXPECT_TRUE(std::equal(octets.begin(), octets.end(), reply->bytes.begin() + 16));
        }
        loader.Ip("addr add 198.51.100.50/24 dev " + link.second);
        loader.Ip("addr add 198.51.100.51/24 dev " + link.second);
        tftpA.emplace(loader, kAddressA, 13633);
        tftpB.emplace(loader, kAddressB, 13633);
        Send(*tftpA, ReadRequest());
        Send(*tftpB, ReadRequest());
        ASSERT_EQ(sent(), (Sent{{kAddressA, 1}, {kAddressB, 1}}));
    }

    int Serve(uint64_t mac, uint32_t address, RecordingView& view) {
        const uint32_t interfaces[] = {kPcAddress};
        return server.Serve(FirmwareImage{image}, address, interfaces, mac, view);
    }
    bool ArriveUntil(const std::function<bool()>& condition) {
        return test::ArriveUntil(server, watch, now, condition);
    }
    // The boot loader's datagram, taken by the server.
    void Send(UdpPeer& from, const Bytes& datagram) {
        const size_t before = sockets.taken;
        ASSERT_TRUE(from.SendTo(datagram, kPcAddress, 69));
        ASSERT_TRUE(ArriveUntil([&] { return sockets.taken > before; }));
    }
    // The DATA blocks sent since the last call, with their addresses.
    using Sent = std::vector<std::pair<uint32_t, int>>;
    Sent sent() {
        Sent since(sockets.sent.begin() + static_cast<long>(seen), sockets.sent.end());
        seen = sockets.sent.size();
        return since;
    }

    const Bytes image;  // three blocks, unless the test says otherwise
    BlocksByPeer sockets;
    WatchedSockets watch;
    UpgradeServer server{sockets, watch};
    RecordingView viewA, viewB;
    int a = -1, b = -1;
    Clock::time_point now = Clock::now();
    UdpPeer bootLoader{loader, 0, 68, link.second};
    std::optional<UdpPeer> tftpA, tftpB;
    size_t seen = 0;
};

// A datagram that is not a transfer's own, taken while A waits for the ACK of block 2 and B
// for that of block 1: it must move neither transfer, except where it is B's own.
struct ForeignCase {
    const char* name;
    bool fromB;         // else from an address that no boot loader served holds
    int acknowledged;   // the block the datagram acknowledges; 0: it is a read request
    bool bStartsBlock;  // B is sent the block after the one acknowledged, or block 1 again
};

void PrintTo(const ForeignCase& c, std::ostream* out) {
    *out << c.name;
}

class ForeignDatagrams : public TwoBootLoaders, public testing::WithParamInterface<ForeignCase> {};

TEST_P(ForeignDatagrams, MoveOnlyTheTransferOfTheirSender) {
    const ForeignCase& c = GetParam();
    Send(*tftpA, Ack(1));
    ASSERT_EQ(sent(), (Sent{{kAddressA, 2}}));

    const Bytes datagram = c.acknowledged > 0 ? Ack(c.acknowledged) : ReadRequest();
    if (c.fromB) {
        Send(*tftpB, datagram);
    } else {
        loader.Ip("addr add 198.51.100.77/24 dev " + link.second);
        UdpPeer stranger(loader, kStranger, 13633);
        Send(stranger, datagram);
    }
    const Sent toB = {{kAddressB, c.acknowledged + 1}};
    EXPECT_EQ(sent(), c.bStartsBlock ? toB : Sent());

    // A goes on from where it was, to the end.
    Send(*tftpA, Ack(2));
    Send(*tftpA, Ack(3));
    EXPECT_EQ(sent(), (Sent{{kAddressA, 3}}));
    EXPECT_EQ(server.StateOf(a), Done);
    EXPECT_EQ(viewA.status, "Done");
    EXPECT_NE(server.StateOf(b), Done);
}

INSTANTIATE_TEST_SUITE_P(
    Datagrams, ForeignDatagrams,
    testing::Values(ForeignCase{"AckOfTheBlockThatAAwaitsFromB", true, 2, false},
                    ForeignCase{"AckFromAnAddressNotServed", false, 2, false},
                    ForeignCase{"ReadRequestFromAnAddressNotServed", false, 0, false},
                    ForeignCase{"ReadRequestFromBStartsBOver", true, 0, true},
                    ForeignCase{"AckOfItsOwnBlockFromB", true, 1, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A block that B never acknowledges fails B's transfer alone, at the bound; A, which answers
// late but each time within its wait, reads on to "Done". The ports stay held while either
// transfer sends data, and go with the last.
TEST_F(TwoBootLoaders, AnUnansweredBootLoaderFailsAloneAndThePortsGoWithTheLast) {
    const Clock::time_point start = now;
    for (const auto wait : {500ms, 1500ms, 3500ms, 7500ms}) server.OnTick(start + wait);
    now = start + 7600ms;
    Send(*tftpA, Ack(1));
    now = start + 11500ms;
    server.OnTick(now);
    EXPECT_EQ(server.StateOf(b), Idle);
    EXPECT_EQ(viewB.status, "No answer from bridge at block 1");
    EXPECT_EQ(server.StateOf(a), Loading);
    EXPECT_FALSE(PortFree(kPcAddress, 69));
    EXPECT_FALSE(PortFree(0, 67, link.first));

    Send(*tftpA, Ack(2));
    Send(*tftpA, Ack(3));
    EXPECT_EQ(server.StateOf(a), Done);
    EXPECT_EQ(viewA.status, "Done");
    const std::pair resentA{kAddressA, 1}, resentB{kAddressB, 1};
    EXPECT_EQ(sent(), (Sent{resentA,
                            resentB,
                            resentA,
                            resentB,
                            resentA,
                            resentB,
                            resentA,
                            resentB,
                            {kAddressA, 2},
                            {kAddressA, 2},
                            {kAddressA, 3}}));
    EXPECT_TRUE(PortFree(kPcAddress, 69));
    EXPECT_TRUE(PortFree(0, 67, link.first));
    EXPECT_TRUE(watch.watched.empty());
}

// An image that fills its last block: A's "Done" leaves the final empty block waiting for its
// ACK on port 69, and port 67 free. Another boot loader served meanwhile opens port 67 again
// and shares port 69 with A's end, instead of finding it in use.
class FullLastBlockOfA : public TwoBootLoaders {
protected:
    FullLastBlockOfA() : TwoBootLoaders(1024) {}
    void SetUp() override {
        TwoBootLoaders::SetUp();
        server.Stop(b);
        Send(*tftpA, Ack(1));
        Send(*tftpA, Ack(2));
        ASSERT_EQ(server.StateOf(a), Done);
        ASSERT_TRUE(server.Busy(a));
        ASSERT_EQ(sent(), (Sent{{kAddressA, 2}, {kAddressA, 3}}));
    }
};

TEST_F(FullLastBlockOfA, ABootLoaderServedMeanwhileSharesPort69WithTheFinalBlock) {
    EXPECT_TRUE(PortFree(0, 67, link.first));
    EXPECT_FALSE(server.CanServe());
    RecordingView viewC;
    const int c = Serve(kMacB, kAddressB, viewC);
    EXPECT_TRUE(server.CanServe());
    EXPECT_EQ(viewC.status, "Waiting for Bridge...");
    // C asks from no address, as a boot loader does, then takes the one offered.
    loader.Ip("addr flush dev " + link.second);
    ASSERT_TRUE(bootLoader.SendTo(BootRequest(3, kMacB), kBroadcast, 67));
    ASSERT_TRUE(ArriveUntil([&] { return server.StateOf(c) == WaitingForRrq; }));
    loader.Ip("addr add 198.51.100.50/24 dev " + link.second);
    loader.Ip("addr add 198.51.100.51/24 dev " + link.second);

    Send(*tftpA, Ack(3));
    EXPECT_FALSE(server.Busy(a));
    EXPECT_FALSE(PortFree(kPcAddress, 69));  // C's read request is awaited there
    Send(*tftpB, ReadRequest());
    EXPECT_EQ(server.StateOf(c), Loading);
    EXPECT_EQ(sent(), (Sent{{kAddressB, 1}}));
}

// Simulated boot loaders, each with its own hardware address and link, in a namespace of its
// own, all on one switch with the PC: the server serves them at once, in real time, each with
// its own temporary address, while another device's boot loader asks all the while and is
// passed over. Each checks its image byte for byte; one reads through a lossy link.
class SimulatedBench : public testing::Test {
protected:
    static constexpr size_t kBootLoaders = 4;

    SimulatedBench() {
        NetNamespace& sw = lab.AddHost();
        std::vector<std::string> ports = {lab.Link(pc, "198.51.100.1/24", sw, "").second};
        bootHosts = AddBootLoaderHosts(lab, sw, kBootLoaders + 1, ports);
        lab.MakeSwitch(sw, ports);
        lab.WaitForCarriers();
    }
    static std::string MacText(size_t i) { return "00-50-C2-00-01-0" + std::to_string(i); }

    NetLab lab;
    NetNamespace& pc = lab.AddHost();
    BootLoaderHosts bootHosts;  // the last for the device that is not served
    TemporaryFolder folder;
};

TEST_F(SimulatedBench, BootLoadersServedAtOnceEachReadTheirImageWhole) {
    const Bytes bytes = Image(60000);  // 118 blocks
    const std::string file = folder.Write("image.kbf", bytes);
    ScopedNetns inPc(pc);
    TappedSockets sockets;
    WatchedSockets watch;
    UpgradeServer server(sockets, watch);
    std::vector<std::unique_ptr<RecordingView>> views;
    std::vector<int> served;
    const uint32_t interfaces[] = {kPcAddress};
    for (size_t i = 0; i < kBootLoaders; ++i) {
        views.push_back(std::make_unique<RecordingView>());
        // MacText(i), as a heartbeat numbers it.
        const uint64_t mac = uint64_t{i} << 40 | uint64_t{1} << 32 | 0xC25000;
        const uint32_t address = *platform::ParseIpv4("198.51.100." + std::to_string(50 + i));
        served.push_back(
            server.Serve(FirmwareImage{bytes}, address, interfaces, mac, *views.back()));
    }
    const auto BootLoader = [&](size_t host, const std::string& items) {
        return std::make_unique<SpawnedProcess>(
            *bootHosts.hosts[host],
            std::vector<std::string>{BRIDGE_SIMULATOR, "--boot-loader",
                                     "device=" + bootHosts.devices[host] + ",image=" + file +
                                         ",timeout=20000," + items});
    };
    // The other device asks first, and every boot loader served is told.
    const auto other = BootLoader(kBootLoaders, "mac=00-50-C2-00-00-99");
    ASSERT_TRUE(RunUntil(server, watch, [&] {
        return std::ranges::all_of(views, [](const auto& view) {
            return std::ranges::find(view->events, "passed over 00-50-C2-00-00-99") !=
                   view->events.end();
        });
    }));
    std::vector<std::unique_ptr<SpawnedProcess>> bootLoaders;
    for (size_t i = 0; i < kBootLoaders; ++i)
        bootLoaders.push_back(
            BootLoader(i, "mac=" + MacText(i) + (i == 1 ? ",loss=5,seed=2" : "")));

    size_t mostAtOnce = 0;
    const auto allEnded = [&] {
        const auto loading = std::ranges::count_if(served, [&](int id) {
            return server.StateOf(id) == Loading || server.StateOf(id) == LastBlockSent;
        });
        mostAtOnce = std::max(mostAtOnce, static_cast<size_t>(loading));
        return std::ranges::none_of(served, [&](int id) { return server.Busy(id); });
    };
    EXPECT_TRUE(RunUntil(server, watch, allEnded, 30s));
    EXPECT_GE(mostAtOnce, 2u);
    for (size_t i = 0; i < kBootLoaders; ++i) {
        EXPECT_EQ(server.StateOf(served[i]), Done) << views[i]->status;
        EXPECT_FALSE(
            bootLoaders[i]->WaitForLine("boot " + MacText(i) + " done 60000 bytes").empty())
            << MacText(i);
    }
    EXPECT_TRUE(bootLoaders[1]->HasLogged("boot " + MacText(1) + " dropped"));
    EXPECT_FALSE(other->HasLogged("boot 00-50-C2-00-00-99 offer", 10ms));
}

}  // namespace
}  // namespace orvanel
