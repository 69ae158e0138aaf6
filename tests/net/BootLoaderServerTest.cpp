#include <algorithm>
#include <gtest/gtest.h>

#include <linux/capability.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <stdexcept>
#include <thread>
#include <type_traits>

#include "LoaderFixture.h"
#include "support/SharedSegment.h"
#include "support/SpawnedProcess.h"

namespace orvanel {
namespace {

using namespace test;
using namespace std::chrono_literals;
using Events = std::vector<std::string>;

const uint32_t kOtherAddress = *platform::ParseIpv4("198.51.100.60");

// The request with op, yiaddr, siaddr and the file name changed.
Bytes ExpectedReply(Bytes request, uint32_t serverAddress) {
    request[0] = 2;
    const auto yiaddr = platform::Ipv4Octets(kTemporaryAddress);
    const auto siaddr = platform::Ipv4Octets(serverAddress);
    std::copy(yiaddr.begin(), yiaddr.end(), request.begin() + 16);
    std::copy(siaddr.begin(), siaddr.end(), request.begin() + 20);
    const std::string file("firmware.bin\0", 13);
    std::copy(file.begin(), file.end(), request.begin() + 108);
    return request;
}

TEST_F(LoaderLink, AcceptedRequestComesBackAsTheReplyToTheBroadcastAddress) {
    const Bytes image = Image(1000);
    ASSERT_EQ(Start(image), 0);
    EXPECT_EQ(server.state(), WaitingForBridge);
    const auto reply = Offer(0x42);
    ASSERT_TRUE(reply);
    // The boot loader's link has no address: only a limited broadcast reaches its socket.
    EXPECT_EQ(reply->bytes, ExpectedReply(BootRequest(0x42), kPcAddress));
    EXPECT_EQ(reply->sender, kPcAddress);
    EXPECT_EQ(reply->senderPort, 67);
    EXPECT_EQ(view.events, (Events{"position 0", "caption Abort", "status Waiting for Bridge...",
                                   "range 2", "status Waiting for RRQ..."}));
}

const uint64_t kChosenMac = 0x210000C25000;  // 00-50-C2-00-00-21, as a heartbeat numbers it
const uint64_t kOtherMac = 0x990000C25000;   // 00-50-C2-00-00-99

// With a bridge chosen only its boot loader is answered: another device's request, sent
// first, is passed over and named, and the first reply is the chosen one's.
TEST_F(LoaderLink, WithABridgeChosenOnlyItsBootLoaderIsAnswered) {
    ASSERT_EQ(Start(Image(1000), kChosenMac), 0);
    ASSERT_TRUE(bootLoader.SendTo(BootRequest(1, kOtherMac), kBroadcast, 67));
    ASSERT_TRUE(ArriveUntilTaken());
    EXPECT_EQ(server.state(), WaitingForBridge);
    EXPECT_EQ(view.events.back(), "passed over 00-50-C2-00-00-99");
    const auto reply = Offer(2, kChosenMac);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->bytes, ExpectedReply(BootRequest(2, kChosenMac), kPcAddress));
    EXPECT_EQ(sockets.bootReplies, 1u);
}

// A reply lost on its way: the boot loader asks again while the server waits for its read
// request, and gets the same offer again. Without a bridge chosen, the first boot loader
// answered is the one served: another that asks meanwhile is passed over.
TEST_F(LoaderLink, ABootLoaderThatAsksAgainBeforeItsReadRequestIsAnsweredAgain) {
    ASSERT_EQ(Start(Image(1000)), 0);
    const auto first = Offer(5, kChosenMac);
    ASSERT_TRUE(first);
    ASSERT_TRUE(bootLoader.SendTo(BootRequest(6, kOtherMac), kBroadcast, 67));
    ASSERT_TRUE(bootLoader.SendTo(BootRequest(5, kChosenMac), kBroadcast, 67));
    ASSERT_TRUE(ArriveUntil([&] { return sockets.bootReplies == 2; }));
    const auto again = bootLoader.Receive();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->bytes, first->bytes);
    EXPECT_EQ(server.state(), WaitingForRrq);
    EXPECT_NE(std::ranges::find(view.events, "passed over 00-50-C2-00-00-99"), view.events.end());

    TakeOfferedAddress();
    UdpPeer tftp(loader, kTemporaryAddress, 13633);
    ASSERT_TRUE(tftp.SendTo(ReadRequest(), kPcAddress, 69));
    ASSERT_TRUE(ArriveUntilState(Loading));
}

// A second server on the same PC, such as a second window or orvanelctl, shares neither port:
// it says so and can serve nothing, while the first goes on serving.
TEST_F(LoaderLink, ASecondServerGetsNeitherPortAndSaysSo) {
    ASSERT_EQ(Start(Image(1000)), 0);
    UdpServerSockets secondSockets;
    RecordingView secondView;
    WatchedSockets secondWatch;
    BootLoaderServer second(secondSockets, secondView, secondWatch);
    const uint32_t interfaces[] = {kPcAddress};
    ASSERT_EQ(second.StartServer(folder.Write("other.kbf", Image(2000)), kTemporaryAddress,
                                 interfaces),
              0);
    EXPECT_FALSE(second.CanServe());
    EXPECT_EQ(secondView.status, "Port 67 in use");
    EXPECT_TRUE(secondWatch.watched.empty());
    EXPECT_TRUE(server.CanServe());
    const auto reply = Offer();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->bytes, ExpectedReply(BootRequest(1), kPcAddress));
}

// Each refused request is taken first and a good one after it: the reply the boot loader
// then gets must be the good one's, and the server must wait for a bridge until then.
struct RefusedRequestCase {
    const char* name;
    std::function<void(Bytes&)> change;
    bool fromOtherAddress;
};

void PrintTo(const RefusedRequestCase& c, std::ostream* out) {
    *out << c.name;
}

class RefusedRequests : public LoaderLink,
                        public testing::WithParamInterface<RefusedRequestCase> {};

TEST_P(RefusedRequests, LeaveTheServerWaitingAndGetNoReply) {
    const auto& c = GetParam();
    ASSERT_EQ(Start(Image(1000)), 0);
    Bytes refused = BootRequest(0x66);
    c.change(refused);
    if (c.fromOtherAddress) {
        loader.Ip("addr add 198.51.100.60/24 dev " + link.second);
        UdpPeer other(loader, kOtherAddress, 0);
        ASSERT_TRUE(other.SendTo(refused, kBroadcast, 67));
        loader.Ip("addr del 198.51.100.60/24 dev " + link.second);
    } else {
        ASSERT_TRUE(bootLoader.SendTo(refused, kBroadcast, 67));
    }
    ASSERT_TRUE(ArriveUntilTaken());
    EXPECT_EQ(server.state(), WaitingForBridge);
    EXPECT_EQ(view.status, "Waiting for Bridge...");

    const auto reply = Offer(0x11);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->bytes, ExpectedReply(BootRequest(0x11), kPcAddress));
}

void SetServerName(Bytes& request, const std::string& name) {
    std::fill(request.begin() + 44, request.begin() + 108, 0);
    std::copy(name.begin(), name.end(), request.begin() + 44);
}

// A DHCP client's DISCOVER, 300 bytes: op 1, no server name, the magic cookie and options.
void MakeDhcpDiscover(Bytes& request) {
    SetServerName(request, "");
    std::fill(request.begin() + 108, request.end(), 0);
    const Bytes vendor = {0x63, 0x82, 0x53, 0x63, 53, 1, 1, 55, 3, 1, 3, 6, 255};
    std::copy(vendor.begin(), vendor.end(), request.begin() + 236);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, RefusedRequests,
    testing::Values(RefusedRequestCase{"Length299", [](Bytes& r) { r.pop_back(); }, false},
                    RefusedRequestCase{"Length301", [](Bytes& r) { r.push_back(0); }, false},
                    RefusedRequestCase{"OpReply", [](Bytes& r) { r[0] = 2; }, false},
                    RefusedRequestCase{"ServerNameCapitalised",
                                       [](Bytes& r) { SetServerName(r, "Stellaris"); }, false},
                    RefusedRequestCase{"ServerNameEmpty", [](Bytes& r) { SetServerName(r, ""); },
                                       false},
                    RefusedRequestCase{"FromAnotherAddress", [](Bytes&) {}, true},
                    RefusedRequestCase{"DhcpDiscover", MakeDhcpDiscover, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Each refused read request is taken first and a good one after it; the good one gets block
// 1 and its ACK block 2, so a block sent on the refused request shows as a repeated block 1.
struct RefusedReadCase {
    const char* name;
    Bytes datagram;
    bool fromOtherAddress;
};

void PrintTo(const RefusedReadCase& c, std::ostream* out) {
    *out << c.name;
}

class RefusedReadRequests : public LoaderLink,
                            public testing::WithParamInterface<RefusedReadCase> {};

TEST_P(RefusedReadRequests, AreIgnored) {
    const auto& c = GetParam();
    const Bytes image = Image(1000);
    ASSERT_EQ(Start(image), 0);
    ASSERT_TRUE(Offer());
    TakeOfferedAddress();
    UdpPeer tftp(loader, kTemporaryAddress, 13633);
    if (c.fromOtherAddress) {
        loader.Ip("addr add 198.51.100.60/24 dev " + link.second);
        UdpPeer other(loader, kOtherAddress, 13633);
        ASSERT_TRUE(other.SendTo(c.datagram, kPcAddress, 69));
    } else {
        ASSERT_TRUE(tftp.SendTo(c.datagram, kPcAddress, 69));
    }
    ASSERT_TRUE(ArriveUntilTaken());
    EXPECT_EQ(server.state(), WaitingForRrq);
    EXPECT_EQ(view.status, "Waiting for RRQ...");

    ASSERT_TRUE(tftp.SendTo(ReadRequest(), kPcAddress, 69));
    ASSERT_TRUE(ArriveUntilState(Loading));
    const auto first = tftp.Receive();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->bytes, Data(1, image));
    ASSERT_TRUE(tftp.SendTo(Ack(1), kPcAddress, first->senderPort));
    ASSERT_TRUE(ArriveUntilState(LastBlockSent));
    const auto second = tftp.Receive();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->bytes, Data(2, image));
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Examples, RefusedReadRequests,
    testing::Values(RefusedReadCase{"ModeCapitalised", Tftp({0, 1}, "firmware.bin\0OCTET\0"s),
                                    false},
                    RefusedReadCase{"OptionAppended",
                                    Tftp({0, 1},
                                         "firmware.bin\0octet\0blksize\0"
                                         "1024\0"s),
                                    false},
                    RefusedReadCase{"FromAnotherAddress", ReadRequest(), true}),
    [](const auto& info) { return std::string(info.param.name); });

struct TransferCase {
    const char* name;
    size_t length;
    std::vector<int> blocks;  // the DATA blocks sent, in order
    Events shown;             // from the read request on
};

void PrintTo(const TransferCase& c, std::ostream* out) {
    *out << c.name;
}

class ServedImages : public LoaderLink, public testing::WithParamInterface<TransferCase> {};

// Each block answers the ACK of the one before at once; the tick between two ACKs shows
// where the transfer stands.
TEST_P(ServedImages, SendEachBlockOnItsAckFromPort69ToPort13633) {
    const auto& c = GetParam();
    const Bytes image = Image(c.length);
    ASSERT_EQ(Start(image), 0);
    ASSERT_TRUE(Offer());
    TakeOfferedAddress();
    UdpPeer tftp(loader, kTemporaryAddress, 13633);
    // The boot loader's ACKs come from another port: the server still sends to 13633.
    UdpPeer acks(loader, kTemporaryAddress, 0);
    const size_t shownBefore = view.events.size();
    ASSERT_TRUE(tftp.SendTo(ReadRequest(), kPcAddress, 69));
    ASSERT_TRUE(ArriveUntilTaken());
    for (const int block : c.blocks) {
        const auto data = tftp.Receive();
        ASSERT_TRUE(data) << "block " << block;
        EXPECT_EQ(data->bytes, Data(block, image));
        EXPECT_EQ(data->sender, kPcAddress);
        EXPECT_EQ(data->senderPort, 69);
        server.OnTick(now);
        ASSERT_TRUE(acks.SendTo(Ack(block), kPcAddress, 69));
        ASSERT_TRUE(ArriveUntilTaken());
    }
    EXPECT_EQ(server.state(), Done);
    EXPECT_EQ(sockets.dataBlocks, c.blocks);
    EXPECT_EQ(Events(view.events.begin() + static_cast<long>(shownBefore), view.events.end()),
              c.shown);
    EXPECT_TRUE(PortFree(kPcAddress, 69));
    EXPECT_TRUE(PortFree(0, 67, link.first));
}

INSTANTIATE_TEST_SUITE_P(
    Images, ServedImages,
    testing::Values(TransferCase{"TwoBlocks",
                                 1000,
                                 {1, 2},
                                 {"status Release bridge button...", "position 1",
                                  "status Loading, block 2/2...", "position 32767", "caption Load",
                                  "status Done"}},
                    TransferCase{"OneShortBlock",
                                 300,
                                 {1},
                                 {"status Release bridge button...", "position 32767",
                                  "caption Load", "status Done"}},
                    // "Done" on the ACK of block 2; the empty block 3 then holds port 69 until
                    // its ACK.
                    TransferCase{"ExactMultipleOf512",
                                 1024,
                                 {1, 2, 3},
                                 {"status Release bridge button...", "position 1",
                                  "status Loading, block 2/2...", "position 32767", "caption Load",
                                  "status Done"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoaderLink, RepeatedAckSendsNothingAgain) {
    const Bytes image = Image(1100);
    ASSERT_EQ(Start(image), 0);
    ASSERT_TRUE(Offer());
    TakeOfferedAddress();
    UdpPeer tftp(loader, kTemporaryAddress, 13633);
    ASSERT_TRUE(tftp.SendTo(ReadRequest(), kPcAddress, 69));
    ASSERT_TRUE(ArriveUntilTaken());
    ASSERT_TRUE(tftp.Receive());
    ASSERT_TRUE(tftp.SendTo(Ack(1), kPcAddress, 69));
    ASSERT_TRUE(ArriveUntilTaken());
    ASSERT_TRUE(tftp.Receive());
    ASSERT_TRUE(tftp.SendTo(Ack(1), kPcAddress, 69));
    ASSERT_TRUE(ArriveUntilTaken());
    server.OnTick(now);
    EXPECT_EQ(view.status, "Loading, block 2/3...");
    // Anything sent again would arrive before block 3.
    ASSERT_TRUE(tftp.SendTo(Ack(2), kPcAddress, 69));
    ASSERT_TRUE(ArriveUntilTaken());
    const auto next = tftp.Receive();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->bytes, Data(3, image));
    EXPECT_EQ(sockets.dataBlocks, (std::vector<int>{1, 2, 3}));
}

// A boot loader on the link, its address taken, that has asked for the image and got block
// 1 at the test's time `now`: the test acts for it block by block.
class Transfer : public LoaderLink {
protected:
    explicit Transfer(size_t length = 1100) : image(Image(length)) {}

    void SetUp() override {
        ASSERT_EQ(Start(image), 0);
        ASSERT_TRUE(Offer());
        TakeOfferedAddress();
        tftp.emplace(loader, kTemporaryAddress, 13633);
        Send(ReadRequest());
        ASSERT_EQ(NextData(), Data(1, image));
    }
    // The boot loader's datagram, taken by the server.
    void Send(const Bytes& datagram) {
        ASSERT_TRUE(tftp->SendTo(datagram, kPcAddress, 69));
        ASSERT_TRUE(ArriveUntilTaken());
    }
    // The next DATA block that reaches the boot loader; empty when none came.
    Bytes NextData() {
        const auto datagram = tftp->Receive();
        return datagram ? datagram->bytes : Bytes();
    }
    // The boot loader acknowledges the blocks from `first` on as they come, to the end.
    void AcknowledgeFrom(int first) {
        for (int block = first; block <= 3; ++block) {
            Send(Ack(block));
            if (block < 3) {
                ASSERT_EQ(NextData(), Data(block + 1, image)) << "block " << block + 1;
            }
        }
        EXPECT_EQ(server.state(), Done);
    }

    const Bytes image;  // three blocks, unless the test says otherwise
    // At the offered address, once the boot loader has taken it.
    std::optional<UdpPeer> tftp;
};

// Block 2 goes at `now` and is never acknowledged: it goes again 500, 1000, 2000 and 4000 ms
// after each send before, and 4000 ms after the fifth the server gives up. Load then starts
// afresh.
TEST_F(Transfer, AnUnacknowledgedBlockGoesFiveTimesThenTheServerGivesUp) {
    Send(Ack(1));
    ASSERT_EQ(NextData(), Data(2, image));
    const Clock::time_point firstSend = now;
    for (const auto resend : {500ms, 1500ms, 3500ms, 7500ms}) {
        const size_t sent = sockets.dataBlocks.size();
        server.OnTick(firstSend + resend - 1ms);
        EXPECT_EQ(sockets.dataBlocks.size(), sent) << "before " << resend.count() << " ms";
        server.OnTick(firstSend + resend);
        EXPECT_EQ(NextData(), Data(2, image)) << "at " << resend.count() << " ms";
    }
    server.OnTick(firstSend + 11499ms);
    EXPECT_EQ(server.state(), Loading);
    EXPECT_EQ(view.status, "Loading, block 2/3...");
    const size_t shownBefore = view.events.size();
    server.OnTick(firstSend + 11500ms);
    EXPECT_EQ(server.state(), Idle);
    EXPECT_EQ(Events(view.events.begin() + static_cast<long>(shownBefore), view.events.end()),
              (Events{"caption Load", "status Idle", "position 0",
                      "status No answer from bridge at block 2"}));
    EXPECT_EQ(sockets.dataBlocks, (std::vector<int>{1, 2, 2, 2, 2, 2}));
    EXPECT_TRUE(watch.watched.empty());
    EXPECT_TRUE(PortFree(kPcAddress, 69));
    EXPECT_TRUE(PortFree(0, 67, link.first));
    server.OnTick(firstSend + 20000ms);
    EXPECT_EQ(sockets.dataBlocks.size(), 6u);

    // The boot loader starts again, without an address.
    loader.Ip("addr del 198.51.100.50/24 dev " + link.second);
    ASSERT_EQ(Start(image), 0);
    const auto reply = Offer(3);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->bytes, ExpectedReply(BootRequest(3), kPcAddress));
}

// A block lost on its way to the boot loader, or its ACK lost on the way back, looks the same
// to the server: no ACK. The block goes again after 500 ms, and the transfer goes on.
struct LostBlockCase {
    const char* name;
    int block;
    const char* status;  // shown while it waits for the ACK
};

void PrintTo(const LostBlockCase& c, std::ostream* out) {
    *out << c.name;
}

class LostBlocks : public Transfer, public testing::WithParamInterface<LostBlockCase> {};

TEST_P(LostBlocks, GoAgainAfterHalfASecond) {
    const auto& c = GetParam();
    for (int block = 1; block < c.block; ++block) {
        Send(Ack(block));
        ASSERT_EQ(NextData(), Data(block + 1, image));
    }
    server.OnTick(now);
    EXPECT_EQ(view.status, c.status);
    server.OnTick(now + 499ms);
    EXPECT_EQ(sockets.dataBlocks.size(), static_cast<size_t>(c.block));
    now += 500ms;
    server.OnTick(now);
    EXPECT_EQ(NextData(), Data(c.block, image));
    AcknowledgeFrom(c.block);
    std::vector<int> blocks = {1, 2, 3};
    blocks.insert(blocks.begin() + c.block, c.block);
    EXPECT_EQ(sockets.dataBlocks, blocks);
}

INSTANTIATE_TEST_SUITE_P(Blocks, LostBlocks,
                         testing::Values(LostBlockCase{"FirstBlock", 1, "Release bridge button..."},
                                         LostBlockCase{"MiddleBlock", 2, "Loading, block 2/3..."},
                                         LostBlockCase{"LastBlock", 3, "Loading, block 3/3..."}),
                         [](const auto& info) { return std::string(info.param.name); });

// An image that fills its last block: block 2 of 1024 bytes has just been acknowledged, so
// "Done" shows, and the empty block 3 that ends the transfer went at the test's time `now`.
class FullLastBlock : public Transfer {
protected:
    FullLastBlock() : Transfer(1024) {}

    void SetUp() override {
        Transfer::SetUp();
        Send(Ack(1));
        ASSERT_EQ(NextData(), Data(2, image));
        Send(Ack(2));
        ASSERT_EQ(server.state(), Done);
        ASSERT_EQ(view.status, "Done");
        ASSERT_EQ(NextData(), Data(3, image));
    }
};

// A lost empty block goes again after 500 ms, and its ACK ends the transfer: port 69 is free.
TEST_F(FullLastBlock, ALostEmptyBlockGoesAgainUntilItsAck) {
    EXPECT_TRUE(server.Busy());
    EXPECT_FALSE(PortFree(kPcAddress, 69));
    server.OnTick(now + 499ms);
    EXPECT_EQ(sockets.dataBlocks, (std::vector<int>{1, 2, 3}));
    server.OnTick(now + 500ms);
    EXPECT_EQ(NextData(), Data(3, image));
    Send(Ack(3));
    EXPECT_FALSE(server.Busy());
    EXPECT_EQ(server.state(), Done);
    EXPECT_EQ(view.status, "Done");
    EXPECT_TRUE(PortFree(kPcAddress, 69));
    EXPECT_TRUE(watch.watched.empty());
}

// A boot loader that never acknowledges the empty block has the image all the same: after the
// last of its five sends the server lets go, quietly, and "Done" stays.
TEST_F(FullLastBlock, AnEmptyBlockNeverAcknowledgedIsGivenUpQuietlyAtTheBound) {
    const size_t shownBefore = view.events.size();
    for (const auto resend : {500ms, 1500ms, 3500ms, 7500ms}) server.OnTick(now + resend);
    server.OnTick(now + 11499ms);
    EXPECT_TRUE(server.Busy());
    server.OnTick(now + 11500ms);
    EXPECT_FALSE(server.Busy());
    EXPECT_EQ(sockets.dataBlocks, (std::vector<int>{1, 2, 3, 3, 3, 3, 3}));
    EXPECT_EQ(Events(view.events.begin() + static_cast<long>(shownBefore), view.events.end()),
              Events{});
    EXPECT_TRUE(PortFree(kPcAddress, 69));
}

// The boot loader restarted its read while block 3 waited: block 1 goes at once, and the
// status and progress start over with it.
TEST_F(Transfer, ARepeatedReadRequestStartsAgainFromBlock1) {
    Send(Ack(1));
    ASSERT_EQ(NextData(), Data(2, image));
    Send(Ack(2));
    ASSERT_EQ(NextData(), Data(3, image));
    server.OnTick(now);
    EXPECT_EQ(view.status, "Loading, block 3/3...");
    const size_t shownBefore = view.events.size();
    Send(ReadRequest());
    EXPECT_EQ(NextData(), Data(1, image));
    EXPECT_EQ(server.state(), Loading);
    EXPECT_EQ(Events(view.events.begin() + static_cast<long>(shownBefore), view.events.end()),
              (Events{"position 0", "status Release bridge button..."}));
    // The ACK of block 3 from before matches nothing now.
    Send(Ack(3));
    EXPECT_EQ(sockets.dataBlocks, (std::vector<int>{1, 2, 3, 1}));
    AcknowledgeFrom(1);
    EXPECT_EQ(sockets.dataBlocks, (std::vector<int>{1, 2, 3, 1, 2, 3}));
}

// With a pace, the ACK leaves the next block to the tick once the interval since the block
// before has passed, or nearly; its waits for an ACK count from when it goes.
TEST_F(Transfer, APacedBlockGoesOnTheFirstTickAfterItsInterval) {
    server.SetBlockInterval(100ms);
    const Clock::time_point firstSend = now;
    now += 30ms;
    Send(Ack(1));
    EXPECT_EQ(sockets.dataBlocks, std::vector<int>{1});
    const Clock::time_point secondSend = firstSend + 100ms - BootLoaderServer::kEarlyTick;
    server.OnTick(secondSend - 1ms);
    EXPECT_EQ(sockets.dataBlocks, std::vector<int>{1});
    server.OnTick(secondSend);  // a tick a little early
    EXPECT_EQ(NextData(), Data(2, image));
    server.OnTick(secondSend + 499ms);
    EXPECT_EQ(sockets.dataBlocks, (std::vector<int>{1, 2}));
    // Long after the block before, the ACK is answered at once.
    now = firstSend + 550ms;
    Send(Ack(2));
    EXPECT_EQ(NextData(), Data(3, image));
    EXPECT_EQ(sockets.dataBlocks, (std::vector<int>{1, 2, 3}));
}

// In real time, with the boot loader acknowledging each block as soon as it has it: the
// blocks reach it no closer together than the pace (less a little for delivery).
TEST_F(LoaderLink, PacedBlocksReachTheBootLoaderAtThePace) {
    constexpr auto kInterval = 50ms;
    const Bytes image = Image(2000);  // four blocks
    server.SetBlockInterval(kInterval);
    ASSERT_EQ(Start(image), 0);
    ASSERT_TRUE(Offer());
    TakeOfferedAddress();
    UdpPeer tftp(loader, kTemporaryAddress, 13633);
    std::vector<Clock::time_point> arrivals;
    std::thread bootLoader([&] {
        if (!tftp.SendTo(ReadRequest(), kPcAddress, 69)) return;
        for (int block = 1; block <= 4; ++block) {
            const auto data = tftp.Receive();
            if (!data) return;
            arrivals.push_back(Clock::now());
            tftp.SendTo(Ack(block), kPcAddress, 69);
        }
    });
    const bool done = RunUntil(
        server, watch, [&] { return server.state() == Done; }, 10s);
    bootLoader.join();
    ASSERT_TRUE(done) << view.status;
    ASSERT_EQ(arrivals.size(), 4u);
    for (size_t i = 1; i < arrivals.size(); ++i)
        EXPECT_GE(arrivals[i] - arrivals[i - 1], kInterval - 10ms) << "before block " << i + 1;
}

TEST_F(LoaderLink, AbortWhileWaitingForRrqClosesEverythingAndALaterStartReadsTheFileAgain) {
    ASSERT_EQ(Start(Image(1000)), 0);
    ASSERT_TRUE(Offer());
    size_t shownBefore = view.events.size();
    server.StopServer();
    server.SetState(Idle);
    EXPECT_EQ(Events(view.events.begin() + static_cast<long>(shownBefore), view.events.end()),
              (Events{"caption Load", "status Idle", "position 0"}));
    EXPECT_TRUE(PortFree(kPcAddress, 69));
    EXPECT_TRUE(PortFree(0, 67, link.first));

    shownBefore = view.events.size();
    ASSERT_EQ(Start(Image(1100)), 0);
    const auto reply = Offer(7);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->bytes, ExpectedReply(BootRequest(7), kPcAddress));
    EXPECT_EQ(Events(view.events.begin() + static_cast<long>(shownBefore), view.events.end()),
              (Events{"position 0", "caption Abort", "status Waiting for Bridge...", "range 3",
                      "status Waiting for RRQ..."}));
}

TEST_F(LoaderLink, ForgettingTheBootLoaderSocketClosesIt) {
    ASSERT_EQ(Start(Image(1000)), 0);
    ASSERT_TRUE(Offer());
    ASSERT_FALSE(PortFree(kPcAddress, 69));
    server.ForgetBootLoaderSocket();
    EXPECT_TRUE(PortFree(kPcAddress, 69));
    EXPECT_EQ(server.state(), WaitingForRrq);
}

const uint32_t kSecondPcAddress = *platform::ParseIpv4("198.51.100.11");

// The PC holds 198.51.100.1 and 198.51.100.11 on one network card, whose link leads to a
// bridge in its boot loader (its end without an address).
struct OneCardTwoAddresses {
    OneCardTwoAddresses() {
        const auto ends = lab.Link(pc, "198.51.100.1/24", bridges, "");
        pc.Ip("addr add 198.51.100.11/24 dev " + ends.first);
        bridgesDevice = ends.second;
        lab.WaitForCarriers();
    }
    // The card replies once, naming its first address.
    const std::vector<uint32_t> answering = {kPcAddress};

    NetLab lab;
    NetNamespace& pc = lab.AddHost();
    NetNamespace& bridges = lab.AddHost();
    std::string bridgesDevice;
};

// The same two addresses on two cards into one switch, the boot loader's host on it too.
struct TwoCardsOnOneSwitch : SharedSegment {
    TwoCardsOnOneSwitch() : SharedSegment("") {}
    // Each card replies, naming its own address.
    const std::vector<uint32_t> answering = {kPcAddress, kSecondPcAddress};
};

// A boot loader whose every request reaches the PC at both of its addresses.
template <class Network>
class OneRequestHeardTwice : public testing::Test {
protected:
    int Start(const std::string& file) {
        return server.StartServer(file, kTemporaryAddress, interfaces);
    }

    Network net;
    ScopedNetns inPc{net.pc};
    TemporaryFolder folder;
    TappedSockets sockets;
    RecordingView view;
    WatchedSockets watch;
    BootLoaderServer server{sockets, view, watch};
    const uint32_t interfaces[2] = {kPcAddress, kSecondPcAddress};  // in the system's order
};

struct NetworkNames {
    template <class Network>
    static std::string GetName(int) {
        return std::is_same_v<Network, OneCardTwoAddresses> ? "OneCardTwoAddresses"
                                                            : "TwoCardsOnOneSwitch";
    }
};

using Networks = testing::Types<OneCardTwoAddresses, TwoCardsOnOneSwitch>;
TYPED_TEST_SUITE(OneRequestHeardTwice, Networks, NetworkNames);

// A request heard in one tick is answered once per card. The boot loader sends its RRQ to
// the first address answered; it is served from there, and the other answered addresses let
// go of port 69.
TYPED_TEST(OneRequestHeardTwice, EachCardAnswersOnceAndTheRrqIsServedWhereItArrives) {
    auto& net = this->net;
    auto& server = this->server;
    const Bytes image = Image(1000);
    ASSERT_EQ(this->Start(this->folder.Write("image.kbf", image)), 0);

    UdpPeer bootLoader(net.bridges, 0, 68, net.bridgesDevice);
    ASSERT_TRUE(bootLoader.SendTo(BootRequest(9), kBroadcast, 67));
    // Every socket holds the request before the first is handed to the server.
    for (const int socket : this->sockets.bootpSockets) {
        pollfd entry = {socket, POLLIN, 0};
        ASSERT_EQ(poll(&entry, 1, 5000), 1);
    }
    server.OnReadable(this->sockets.bootpSockets.front(), Clock::now());
    EXPECT_EQ(server.state(), WaitingForRrq);
    EXPECT_EQ(this->sockets.bootReplies, net.answering.size());
    std::set<uint32_t> named;
    for (size_t i = 0; i < net.answering.size(); ++i) {
        const auto reply = bootLoader.Receive();
        ASSERT_TRUE(reply);
        for (const uint32_t address : net.answering)
            if (reply->bytes == ExpectedReply(BootRequest(9), address)) named.insert(address);
    }
    EXPECT_EQ(named, std::set<uint32_t>(net.answering.begin(), net.answering.end()));
    for (const uint32_t address : net.answering) EXPECT_FALSE(PortFree(address, 69));

    net.bridges.Ip("addr add 198.51.100.50/24 dev " + net.bridgesDevice);
    UdpPeer tftp(net.bridges, kTemporaryAddress, 13633);
    ASSERT_TRUE(tftp.SendTo(ReadRequest(), kPcAddress, 69));
    ASSERT_TRUE(
        ArriveUntil(server, this->watch, Clock::now(), [&] { return server.state() == Loading; }));
    const auto first = tftp.Receive();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->bytes, Data(1, image));
    EXPECT_EQ(first->sender, kPcAddress);
    EXPECT_EQ(first->senderPort, 69);
    EXPECT_TRUE(PortFree(kSecondPcAddress, 69));
}

// The whole upgrade, with the simulated boot loader: it takes the first reply it gets.
TYPED_TEST(OneRequestHeardTwice, UpgradeWithTheSimulatedBootLoaderEndsInDone) {
    auto& server = this->server;
    const std::string file = this->folder.Write("image.kbf", Image(1500));
    ASSERT_EQ(this->Start(file), 0);
    SpawnedProcess bootLoader(this->net.bridges, {BRIDGE_SIMULATOR, "--boot-loader",
                                                  "device=" + this->net.bridgesDevice +
                                                      ",image=" + file + ",mac=00-50-C2-00-00-21"});
    const auto done = [&] { return server.state() == Done; };
    EXPECT_TRUE(RunUntil(server, this->watch, done, 10s)) << this->view.status;
    EXPECT_FALSE(bootLoader.WaitForLine("boot 00-50-C2-00-00-21 done 1500 bytes").empty());
}

// The server in the PC, in real time, and the simulated boot loader at the other end of the
// link, asking for its address itself.
class SimulatedBootLoaderLink : public testing::Test, protected LinkToBootLoaders {
protected:
    int Start(const Bytes& image) {
        const uint32_t interfaces[] = {kPcAddress};
        file = folder.Write("image.kbf", image);
        return server.StartServer(file, kTemporaryAddress, interfaces);
    }
    SpawnedProcess BootLoader(const std::string& items) {
        return SpawnedProcess(loader, {BRIDGE_SIMULATOR, "--boot-loader",
                                       "device=" + link.second + ",image=" + file + "," + items});
    }
    bool RunUntilState(LoaderState state, std::chrono::milliseconds bound) {
        return RunUntil(server, watch, [&] { return server.state() == state; }, bound);
    }

    TemporaryFolder folder;
    std::string file;
    TappedSockets sockets;
    RecordingView view;
    WatchedSockets watch;
    BootLoaderServer server{sockets, view, watch};
};

// The largest image through a link that loses a share of the DATA blocks and of the ACKs
// (seeded, so every run loses the same): the resends carry the upgrade to "Done", with
// every byte as the boot loader checks it. About one block in ten waits half a second for
// its resend, so the boot loader is given two minutes instead of its thirty seconds.
TEST_F(SimulatedBootLoaderLink, ALossyLinkStillEndsInDoneWithEveryByte) {
    ASSERT_EQ(Start(Image(262144)), 0);
    SpawnedProcess bootLoader = BootLoader("mac=00-50-C2-00-00-21,loss=5,seed=3,timeout=120000");
    EXPECT_TRUE(RunUntilState(Done, 120s)) << view.status;
    EXPECT_FALSE(bootLoader.WaitForLine("boot 00-50-C2-00-00-21 done 262144 bytes").empty());
    EXPECT_TRUE(bootLoader.HasLogged("boot 00-50-C2-00-00-21 dropped block"));
    EXPECT_TRUE(bootLoader.HasLogged("boot 00-50-C2-00-00-21 dropped ack"));
}

// A boot loader that acknowledges nothing from block 10 on: the server gives up within its
// bound with the plain status, and Load serves the next boot loader to "Done".
TEST_F(SimulatedBootLoaderLink, ABootLoaderThatStopsAnsweringEndsInNoAnswerAndLoadWorksAgain) {
    const Bytes image = Image(29000);
    ASSERT_EQ(Start(image), 0);
    {
        SpawnedProcess silent = BootLoader("mac=00-50-C2-00-00-21,drop-ack=10");
        ASSERT_TRUE(RunUntilState(Idle, 20s)) << view.status;
        EXPECT_EQ(view.status, "No answer from bridge at block 10");
        const auto caption = std::find_if(view.events.rbegin(), view.events.rend(),
                                          [](const std::string& e) { return e.starts_with("caption "); });
        ASSERT_NE(caption, view.events.rend());
        EXPECT_EQ(*caption, "caption Load");
    }
    loader.Ip("addr flush dev " + link.second);  // the next boot loader starts without one
    ASSERT_EQ(Start(image), 0);
    SpawnedProcess bootLoader = BootLoader("mac=00-50-C2-00-00-22");
    EXPECT_TRUE(RunUntilState(Done, 20s)) << view.status;
    EXPECT_FALSE(bootLoader.WaitForLine("boot 00-50-C2-00-00-22 done 29000 bytes").empty());
}

// Another device's boot loader on the link is passed over until it gives up; the chosen
// bridge's boot loader is then served to the end.
TEST_F(SimulatedBootLoaderLink, AnotherDevicesBootLoaderIsPassedOverAndTheChosenOneServed) {
    const uint32_t interfaces[] = {kPcAddress};
    file = folder.Write("image.kbf", Image(1500));
    ASSERT_EQ(server.StartServer(file, kTemporaryAddress, interfaces, kChosenMac), 0);
    {
        SpawnedProcess other = BootLoader("mac=00-50-C2-00-00-99,timeout=1500");
        EXPECT_TRUE(RunUntil(server, watch, [&] { return other.HasLogged("boot 00-50-C2-00-00-99 failed timeout", 10ms); },
                             10s));
        EXPECT_EQ(server.state(), WaitingForBridge);
        EXPECT_EQ(sockets.bootReplies, 0u);
        EXPECT_NE(std::ranges::find(view.events, "passed over 00-50-C2-00-00-99"), view.events.end());
    }
    SpawnedProcess chosen = BootLoader("mac=00-50-C2-00-00-21");
    EXPECT_TRUE(RunUntilState(Done, 10s)) << view.status;
    EXPECT_FALSE(chosen.WaitForLine("boot 00-50-C2-00-00-21 done 1500 bytes").empty());
}

// Losses that used to stall an upgrade for good: the reply to the boot loader's request, and
// the empty block that ends an image filling its last block. The boot loader asks again, or
// the server sends again, and the image arrives whole; the server is idle at the end.
struct LinkFaultCase {
    const char* name;
    size_t length;
    const char* items;
    const char* logged;
};

void PrintTo(const LinkFaultCase& c, std::ostream* out) {
    *out << c.name;
}

class LinkFaults : public SimulatedBootLoaderLink,
                   public testing::WithParamInterface<LinkFaultCase> {};

TEST_P(LinkFaults, StillEndInDoneWithEveryByte) {
    const auto& c = GetParam();
    ASSERT_EQ(Start(Image(c.length)), 0);
    SpawnedProcess bootLoader = BootLoader(std::string("mac=00-50-C2-00-00-21,") + c.items);
    EXPECT_TRUE(RunUntil(server, watch, [&] { return server.state() == Done && !server.Busy(); },
                         20s))
        << view.status;
    EXPECT_FALSE(bootLoader.WaitForLine("boot 00-50-C2-00-00-21 done " +
                                        std::to_string(c.length) + " bytes")
                     .empty());
    EXPECT_TRUE(bootLoader.HasLogged(std::string("boot 00-50-C2-00-00-21 ") + c.logged));
}

INSTANTIATE_TEST_SUITE_P(
    Losses, LinkFaults,
    testing::Values(LinkFaultCase{"BootReplyLost", 1500, "drop-offer=1", "dropped offer"},
                    LinkFaultCase{"FinalEmptyBlockLost", 1024, "drop-block=3",
                                  "dropped block 3"}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs the call on a thread of its own inside the namespace, without the right to bind
// ports below 1024 (capabilities belong to each thread).
void WithoutPortRights(const NetNamespace& host, const std::function<void()>& call) {
    std::thread worker([&] {
        ScopedNetns inside(host);
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        if (syscall(SYS_capget, &header, data) != 0) throw std::runtime_error("capget");
        data[0].effective &= ~(1u << CAP_NET_BIND_SERVICE);
        if (syscall(SYS_capset, &header, data) != 0) throw std::runtime_error("capset");
        call();
    });
    worker.join();
}

struct NoSocketCase {
    const char* name;
    std::vector<const char*> interfaces;
    uint16_t heldPort;       // another program holds 0.0.0.0:heldPort on the link's device
    bool withoutPortRights;  // the program may not bind ports below 1024
    const char* status;
    bool serves;
};

void PrintTo(const NoSocketCase& c, std::ostream* out) {
    *out << c.name;
}

class ServerSockets : public LoaderLink, public testing::WithParamInterface<NoSocketCase> {};

// An interface serves only with both ports: with port 69 held by another TFTP server, a boot
// loader answered here would read that server's file.
TEST_P(ServerSockets, ThatCannotBeOpenedAreNamedInTheStatus) {
    const auto& c = GetParam();
    platform::Socket holder = platform::Socket::Udp();
    if (c.heldPort != 0) {
        ASSERT_TRUE(holder.BindToDevice(link.first) && holder.Bind(0, c.heldPort));
    }
    std::vector<uint32_t> interfaces;
    for (const char* address : c.interfaces) interfaces.push_back(*platform::ParseIpv4(address));
    const std::string file = folder.Write("image.kbf", Image(1000));
    const auto start = [&] {
        EXPECT_EQ(server.StartServer(file, kTemporaryAddress, interfaces), 0);
    };
    if (c.withoutPortRights)
        WithoutPortRights(pc, start);
    else
        start();
    EXPECT_EQ(server.state(), WaitingForBridge);
    EXPECT_EQ(server.CanServe(), c.serves);
    EXPECT_EQ(view.events,
              (Events{"position 0", "caption Abort", std::string("status ") + c.status}));
    if (!c.serves) {
        EXPECT_TRUE(watch.watched.empty());
        EXPECT_TRUE(PortFree(kPcAddress, 69) || c.heldPort == 69);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Failures, ServerSockets,
    testing::Values(
        NoSocketCase{"NoInterfaceAddress", {}, 0, false, "No network interface", false},
        NoSocketCase{"Port67HeldByAnotherProgram",
                     {"198.51.100.1"},
                     67,
                     false,
                     "Port 67 in use",
                     false},
        NoSocketCase{"Port69HeldByAnotherProgram",
                     {"198.51.100.1"},
                     69,
                     false,
                     "Port 69 in use",
                     false},
        NoSocketCase{
            "NoRightToBindPort67", {"198.51.100.1"}, 0, true, "No right to port 67", false},
        // EADDRNOTAVAIL: no device holds the address.
        NoSocketCase{"AddressOfNoInterface", {"203.0.113.9"}, 0, false, "Port 67 error 99", false},
        NoSocketCase{"OneOfTwoOpens",
                     {"203.0.113.9", "198.51.100.1"},
                     0,
                     false,
                     "Waiting for Bridge...",
                     true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvanel
