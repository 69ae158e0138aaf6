#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>

#include "ClientFixture.h"
#include "support/GroupSender.h"
#include "transport/IOException.h"
#include "support/SharedSegment.h"
#include "platform/Socket.h"

namespace orvanel {
namespace {

using namespace std::chrono_literals;
using namespace test;

TEST_F(TwoLinks, DeliversGroupDatagramsWithTheirReceiveContext) {
    ScopedNetns inPc(pc);
    auto client = MakeClient();
    client->SetListener(&listener);
    client->Open();
    EXPECT_EQ(InterfaceAddresses(*client),
              (std::vector<uint32_t>{Ip("198.51.100.1"), Ip("203.0.113.1")}));

    GroupSender fromB1(b1, "198.51.100.2"), fromB2(b2, "203.0.113.2");
    ASSERT_TRUE(fromB1.Send(Datagram(kProtocol2Bus, kBridgeClientId, 2)));
    ASSERT_TRUE(listener.WaitForCount(2));
    ASSERT_TRUE(fromB2.Send(Datagram(kOwnBusId | 5, kBridgeClientId, 1)));
    ASSERT_TRUE(listener.WaitForCount(3));

    const auto received = listener.received();
    ASSERT_EQ(received.size(), 3u);
    for (size_t i = 0; i < 2; ++i) {
        const CanPacket& p = received[i].packet;
        EXPECT_EQ(p.identifier(), i);
        EXPECT_EQ(p.dataWord(), 0x1111111111111111ull * i);
        EXPECT_TRUE(p.bridgeMessage());
        EXPECT_EQ(p.busId(), kProtocol2Bus);
        EXPECT_EQ(p.clientId(), kBridgeClientId);
        EXPECT_EQ(p.senderAddress(), Ip("198.51.100.2"));
        EXPECT_EQ(p.port(), 4876);
        EXPECT_EQ(p.interfaceAddress(), Ip("198.51.100.1"));
        EXPECT_NE(received[i].thread, std::this_thread::get_id());
    }
    EXPECT_EQ(received[2].packet.senderAddress(), Ip("203.0.113.2"));
    EXPECT_EQ(received[2].packet.interfaceAddress(), Ip("203.0.113.1"));
    EXPECT_EQ(received[2].packet.busId(), kOwnBusId | 5);

    const auto peer = client->FindPeer(Ip("203.0.113.2"));
    ASSERT_TRUE(peer);
    EXPECT_EQ(peer->localInterfaceAddress, Ip("203.0.113.1"));
    EXPECT_EQ(peer->busId, kOwnBusId | 5);
}

// Each case is sent first and a good datagram from 203.0.113.2 after it; the good one
// arriving proves the first was handled, since one socket reads both in order.
struct DroppedCase {
    const char* name;
    std::vector<uint8_t> (*datagram)(uint64_t ownClientId);
    const char* sender;
    bool recorded;  // the sender shows in the peers table with the datagram's bus
    uint64_t recordedBus;
};

// Test lists show a case by its name.
void PrintTo(const DroppedCase& c, std::ostream* out) { *out << c.name; }

class DroppedDatagrams : public TwoLinks, public testing::WithParamInterface<DroppedCase> {};

TEST_P(DroppedDatagrams, AreNotDelivered) {
    const auto& c = GetParam();
    ScopedNetns inPc(pc);
    auto client = MakeClient();
    client->SetListener(&listener);
    client->Open();
    const uint32_t sender = Ip(c.sender);
    GroupSender first(sender == Ip("203.0.113.1") ? pc : b2, c.sender);
    GroupSender barrier(b2, "203.0.113.2");

    ASSERT_TRUE(first.Send(c.datagram(client->clientId())));
    ASSERT_TRUE(barrier.Send(Datagram(kOwnBusId, kBridgeClientId, 1)));
    ASSERT_TRUE(listener.WaitForCount(1));
    for (const auto& r : listener.received()) EXPECT_EQ(r.packet.senderAddress(), Ip("203.0.113.2"));

    const auto peer = client->FindPeer(sender);
    ASSERT_EQ(peer.has_value(), c.recorded);
    if (c.recorded) {
        EXPECT_EQ(peer->localInterfaceAddress, Ip("203.0.113.1"));
        EXPECT_EQ(peer->busId, c.recordedBus);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Filters, DroppedDatagrams,
    testing::Values(
        DroppedCase{"ForeignBusFamily",
                    [](uint64_t) { return Datagram(kForeignBus, kBridgeClientId, 1); },
                    "203.0.113.3", true, kForeignBus},
        // Looped back by the system from the client's own interface.
        DroppedCase{"OwnClientId", [](uint64_t own) { return Datagram(kOwnBusId, own, 1); },
                    "203.0.113.1", true, kOwnBusId},
        DroppedCase{"LongerThan1472Bytes",
                    [](uint64_t) { return Datagram(kOwnBusId, kBridgeClientId, 105); },
                    "203.0.113.3", false, 0},
        DroppedCase{"HeaderOnly", [](uint64_t) { return Datagram(kOwnBusId, kBridgeClientId, 0); },
                    "203.0.113.3", false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TwoLinks, BadFrameEndsItsDatagram) {
    ScopedNetns inPc(pc);
    auto client = MakeClient();
    client->SetListener(&listener);
    client->Open();
    auto bytes = Datagram(kOwnBusId, kBridgeClientId, 4);
    bytes[kHeaderSize + 2 * kFrameSize + 2] = 0x08;  // third frame: standard identifier 0x800
    GroupSender sender(b1, "198.51.100.2");
    ASSERT_TRUE(sender.Send(bytes));
    ASSERT_TRUE(sender.Send(Datagram(kOwnBusId, 7, 1)));
    ASSERT_TRUE(listener.WaitForCount(3));
    const auto received = listener.received();
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0].packet.identifier(), 0u);
    EXPECT_EQ(received[1].packet.identifier(), 1u);
    EXPECT_EQ(received[2].packet.clientId(), 7u);
}

TEST_F(TwoLinks, SecondOpenStartsNothingAndCloseThenOpenFindsInterfacesAgain) {
    ScopedNetns inPc(pc);
    auto client = MakeClient();
    client->SetListener(&listener);
    EXPECT_FALSE(client->IsOnLocalSubnet(Ip("198.51.100.77")));
    const size_t baseThreads = ThreadCount();
    client->Open();
    EXPECT_EQ(ThreadCount(), baseThreads + 2);
    client->Open();
    EXPECT_EQ(ThreadCount(), baseThreads + 2);

    // Subnet tests against 198.51.100.1/24 and 203.0.113.1/25.
    EXPECT_TRUE(client->IsOnLocalSubnet(Ip("198.51.100.77")));
    EXPECT_TRUE(client->IsOnLocalSubnet(Ip("203.0.113.77")));
    EXPECT_FALSE(client->IsOnLocalSubnet(Ip("203.0.113.200")));

    // One socket per interface: a datagram is delivered once.
    GroupSender sender(b1, "198.51.100.2");
    ASSERT_TRUE(sender.Send(Datagram(kOwnBusId, 1, 1)));
    ASSERT_TRUE(sender.Send(Datagram(kOwnBusId, 2, 1)));
    ASSERT_TRUE(listener.WaitForCount(2));
    EXPECT_EQ(listener.received()[1].packet.clientId(), 2u);

    // A new link is not seen until the client closes and opens again.
    NetNamespace& b3 = lab.AddHost();
    lab.Link(pc, "198.51.100.129/25", b3, "198.51.100.130/25");
    lab.WaitForCarriers();
    client->Open();
    EXPECT_EQ(InterfaceAddresses(*client).size(), 2u);
    client->Close();
    EXPECT_TRUE(InterfaceAddresses(*client).empty());
    EXPECT_FALSE(client->IsOnLocalSubnet(Ip("198.51.100.77")));
    EXPECT_EQ(ThreadCount(), baseThreads);
    client->Open();
    // Table order compares the addresses as 32-bit numbers in memory order: on this machine
    // the last octet weighs most.
    EXPECT_EQ(InterfaceAddresses(*client),
              (std::vector<uint32_t>{Ip("198.51.100.1"), Ip("203.0.113.1"), Ip("198.51.100.129")}));

    GroupSender fromB3(b3, "198.51.100.130");
    ASSERT_TRUE(fromB3.Send(Datagram(kOwnBusId, 3, 1)));
    ASSERT_TRUE(listener.WaitForCount(3));
    EXPECT_EQ(listener.received()[2].packet.interfaceAddress(), Ip("198.51.100.129"));
}

TEST_F(TwoLinks, BindFailureOnTheSecondInterfaceClosesEverything) {
    ScopedNetns inPc(pc);
    // Another program holds the port on the second interface's device.
    platform::Socket blocker = platform::Socket::Udp();
    ASSERT_TRUE(blocker.BindToDevice(linkB.first));
    ASSERT_TRUE(blocker.Bind(Ip("239.255.60.60"), 4876));

    auto client = MakeClient();
    const size_t baseThreads = ThreadCount();
    try {
        client->Open();
        FAIL() << "Open succeeded";
    } catch (const IOException& e) {
        EXPECT_EQ(e.Message(), "Failed to bind port");
    }
    EXPECT_TRUE(InterfaceAddresses(*client).empty());
    EXPECT_EQ(ThreadCount(), baseThreads);
    // The first interface's socket is gone too: its port can be taken exclusively again.
    platform::Socket probe = platform::Socket::Udp();
    ASSERT_TRUE(probe.BindToDevice(linkA.first));
    EXPECT_TRUE(probe.Bind(Ip("239.255.60.60"), 4876));
}

TEST_F(TwoLinks, CloseWakesEveryReceiveThreadAtOnce) {
    ScopedNetns inPc(pc);
    auto client = MakeClient();
    const size_t baseThreads = ThreadCount();
    client->Open();
    ASSERT_EQ(ThreadCount(), baseThreads + 2);
    const auto start = std::chrono::steady_clock::now();
    client->Close();
    const auto took = std::chrono::steady_clock::now() - start;
    // Well under the 50 ms that Close would give a thread held up in the listener.
    EXPECT_LT(took, 25ms);
    EXPECT_EQ(ThreadCount(), baseThreads);
}

TEST_F(TwoLinks, ListenerBlockedOnTheClosersLockNeitherDeadlocksNorOutlivesTheClient) {
    // The owner closes while holding a lock that its listener takes, as a window does with
    // its list lock.
    struct BlockingListener : PacketReceivedListener {
        std::mutex& ownerLock;
        std::atomic<int> entered{0};
        explicit BlockingListener(std::mutex& lock) : ownerLock(lock) {}
        void OnPacketReceived(CanPacket*) override {
            ++entered;
            std::lock_guard lock(ownerLock);
        }
    };
    std::mutex ownerLock;
    BlockingListener blocking(ownerLock);
    ScopedNetns inPc(pc);
    auto client = MakeClient();
    client->SetListener(&blocking);
    client->Open();
    GroupSender sender(b1, "198.51.100.2");
    {
        std::unique_lock owner(ownerLock);
        ASSERT_TRUE(sender.Send(Datagram(kOwnBusId, kBridgeClientId, 3)));
        for (int i = 0; i < 5000 && blocking.entered == 0; ++i) std::this_thread::sleep_for(1ms);
        ASSERT_EQ(blocking.entered, 1);
        client->Close();  // returns although one thread cannot end yet
    }
    client.reset();  // joins the late thread
    // The rest of the datagram was not delivered after Close.
    EXPECT_EQ(blocking.entered, 1);
}

TEST(SharedSegment, DatagramHeardOnTwoInterfacesIsDeliveredOnceForEach) {
    SharedSegment net;
    ScopedNetns inPc(net.pc);
    RecordingListener listener;
    auto client = MakeClient();
    client->SetListener(&listener);
    client->Open();
    GroupSender sender(net.bridges, "198.51.100.2");
    ASSERT_TRUE(sender.Send(Datagram(kOwnBusId, kBridgeClientId, 1)));
    ASSERT_TRUE(listener.WaitForCount(2));
    std::set<uint32_t> interfaces;
    for (const auto& r : listener.received()) {
        EXPECT_EQ(r.packet.senderAddress(), Ip("198.51.100.2"));
        interfaces.insert(r.packet.interfaceAddress());
    }
    EXPECT_EQ(interfaces, (std::set<uint32_t>{Ip("198.51.100.1"), Ip("198.51.100.11")}));
    // Nothing more comes of it: a second datagram makes the count exactly four.
    ASSERT_TRUE(sender.Send(Datagram(kOwnBusId, kBridgeClientId, 1)));
    ASSERT_TRUE(listener.WaitForCount(4));
    client->Close();
    EXPECT_EQ(listener.received().size(), 4u);
}

TEST(LocalInterfaces, LoopbackAndUnusableInterfacesAreSkipped) {
    NetLab lab;
    NetNamespace& pc = lab.AddHost();
    // A device that is up with its far end down (no carrier), and a device that is down.
    pc.Ip("link add vnocarrier type veth peer name vfar");
    pc.Ip("addr add 198.51.100.1/24 dev vnocarrier");
    pc.Ip("link set vnocarrier up");
    pc.Ip("link add vdown type veth peer name vdown2");
    pc.Ip("addr add 203.0.113.1/24 dev vdown");

    ScopedNetns inPc(pc);
    auto client = MakeClient();
    const size_t baseThreads = ThreadCount();
    try {
        client->Open();
        FAIL() << "Open succeeded";
    } catch (const IOException& e) {
        EXPECT_EQ(e.Message(), "Failed to find local interfaces");
    }
    EXPECT_TRUE(InterfaceAddresses(*client).empty());
    EXPECT_EQ(ThreadCount(), baseThreads);

    // Only 127.0.0.1 itself is skipped.
    pc.Ip("addr add 127.0.0.2/8 dev lo");
    client->Open();
    EXPECT_EQ(InterfaceAddresses(*client), std::vector<uint32_t>{Ip("127.0.0.2")});
}

}  // namespace
}  // namespace orvanel
