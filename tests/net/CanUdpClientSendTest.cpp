#include <gtest/gtest.h>

#include <pthread.h>

#include <cerrno>
#include <chrono>

#include "ClientFixture.h"
#include "support/GroupSender.h"
#include "transport/IOException.h"
#include "support/TcpPeer.h"

namespace orvanel {
namespace {

using namespace std::chrono_literals;
using namespace test;
using Bytes = std::vector<uint8_t>;

constexpr ConnectionTag kTag{1, 1};

template <typename Operation>
std::string IOErrorOf(Operation&& operation) {
    try {
        operation();
    } catch (const IOException& e) {
        return e.Message();
    }
    return "(no error)";
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

Bytes Header(uint64_t busId, uint64_t clientId) {
    return EncodeFrames({}, busId, clientId, true, FrameKind::Bus);
}

Bytes FrameBytes(const CanFrame& frame, FrameKind kind) {
    return EncodeFrames(std::vector{frame}, 0, 0, false, kind);
}

std::vector<CanFrame> NumberedFrames(size_t count) {
    std::vector<CanFrame> frames;
    for (uint32_t i = 0; i < count; ++i) frames.emplace_back(i % 0x800, false, 8, i);
    return frames;
}

class Sending : public TwoLinks {
public:
    // Makes the client hear a bridge at address (in b1 or b2) with the given bus.
    void Hear(const char* address, uint64_t busId) {
        GroupSender sender(Ip(address) == Ip("198.51.100.2") ? b1 : b2, address);
        const size_t before = listener.received().size();
        ASSERT_TRUE(sender.Send(Datagram(busId, kBridgeClientId, 1)));
        ASSERT_TRUE(listener.WaitForCount(before + 1));
    }

    // Opens the client and connects it to a bare TCP peer at b1's bridge address.
    std::unique_ptr<TcpPeer> OpenAndConnect() {
        client->SetListener(&listener);
        client->Open();
        auto bridge = std::make_unique<TcpPeer>(b1, "198.51.100.2");
        Hear("198.51.100.2", kOwnBusId);
        client->ConnectTcp(Ip("198.51.100.2"), kTag);
        EXPECT_TRUE(bridge->Accept());
        return bridge;
    }

    ScopedNetns inPc{pc};
    std::unique_ptr<CanUdpClient> client = MakeClient();
};

TEST_F(Sending, FlushToFailuresKeepTheQueueThenTheFirstMessageCarriesTagAndHeader) {
    client->SetListener(&listener);
    client->Open();
    TcpPeer bridge(b1, "198.51.100.2");
    const CanFrame f(0x123, false, 2, 0xBBAA);
    ASSERT_TRUE(client->QueueFrame(f));

    EXPECT_EQ(IOErrorOf([&] { client->FlushTo(Ip("198.51.100.2"), FrameKind::BridgeCommand); }),
              "No addresses mapped");
    Hear("198.51.100.2", kProtocol2Bus | 5);
    EXPECT_EQ(IOErrorOf([&] { client->FlushTo(Ip("203.0.113.2"), FrameKind::BridgeCommand); }),
              "Address not found in map");
    EXPECT_EQ(IOErrorOf([&] { client->FlushTo(Ip("198.51.100.2"), FrameKind::BridgeCommand); }),
              "Unable to send CAN packets: TCP is not open");

    client->ConnectTcp(Ip("198.51.100.2"), kTag);
    ASSERT_TRUE(bridge.Accept());
    client->FlushTo(Ip("198.51.100.2"), FrameKind::BridgeCommand);
    const Bytes tag = {0, 0, 0, 1, 0, 0, 0, 1};
    EXPECT_EQ(bridge.Read(38), Concat({tag, Header(kProtocol2Bus | 5, client->clientId()),
                                       FrameBytes(f, FrameKind::BridgeCommand)}));

    const CanFrame g(0x7FF, false, true, 8, 0x0102030405060708);
    ASSERT_TRUE(client->QueueFrame(g));
    client->FlushTo(Ip("198.51.100.2"), FrameKind::BridgeCommand);
    EXPECT_EQ(bridge.Read(14), FrameBytes(g, FrameKind::BridgeCommand));

    // A second bridge's address neither opens a connection nor redirects the bytes.
    Hear("203.0.113.2", kOwnBusId);
    client->ConnectTcp(Ip("203.0.113.2"), ConnectionTag{2, 2});
    const CanFrame h(0x1ABCDEF0, true, 0, 0);
    ASSERT_TRUE(client->QueueFrame(h));
    client->FlushTo(Ip("203.0.113.2"), FrameKind::Bus);
    EXPECT_EQ(bridge.Read(14), FrameBytes(h, FrameKind::Bus));

    client->CloseTcp();
    EXPECT_TRUE(bridge.WaitForEnd());
    client->CloseTcp();
    EXPECT_EQ(IOErrorOf([&] { client->FlushTo(Ip("198.51.100.2"), FrameKind::Bus); }),
              "Unable to send CAN packets: TCP is not open");
}

TEST_F(Sending, QueueKeepsUdpMessagesWithinOneDatagramButNotTcpOnes) {
    client->SetListener(&listener);
    client->Open();
    TcpPeer bridge(b1, "198.51.100.2");
    Hear("198.51.100.2", kOwnBusId);
    GroupListener hear(b1, "198.51.100.2");
    const auto frames = NumberedFrames(209);
    for (size_t i = 0; i < 104; ++i) ASSERT_TRUE(client->QueueFrame(frames[i]));
    ASSERT_TRUE(client->QueueFrame(frames[104]));
    const auto full = hear.Receive();
    ASSERT_TRUE(full);
    EXPECT_EQ(*full, EncodeFrames(std::span(frames).first(104), kOwnBusId, client->clientId(), true,
                                  FrameKind::Bus));
    // The frame that did not fit leads the next datagram.
    for (size_t i = 105; i < 209; ++i) ASSERT_TRUE(client->QueueFrame(frames[i]));
    EXPECT_EQ(hear.Receive(), EncodeFrames(std::span(frames).subspan(104, 104), kOwnBusId,
                                           client->clientId(), true, FrameKind::Bus));
    client->DiscardQueue();

    // With a TCP connection the queue grows past a datagram and goes out whole.
    client->ConnectTcp(Ip("198.51.100.2"), kTag);
    ASSERT_TRUE(bridge.Accept());
    const auto sent = std::span(frames).first(105);
    for (const auto& frame : sent) ASSERT_TRUE(client->QueueFrame(frame));
    client->FlushTo(Ip("198.51.100.2"), FrameKind::Bus);
    const Bytes tag = {0, 0, 0, 1, 0, 0, 0, 1};
    EXPECT_EQ(
        bridge.Read(8 + 16 + 105 * 14),
        Concat({tag, EncodeFrames(sent, kOwnBusId, client->clientId(), true, FrameKind::Bus)}));
    client->CloseTcp();
    // Nothing went to the group meanwhile: the next datagram is the next full queue.
    for (const auto& frame : sent) ASSERT_TRUE(client->QueueFrame(frame));
    EXPECT_EQ(hear.Receive(),
              EncodeFrames(sent.first(104), kOwnBusId, client->clientId(), true, FrameKind::Bus));
}

// A full queue without a connection goes out before the next frame joins it: to the group on
// every interface once the client is open, and not at all before, when the frame is refused.
TEST_F(Sending, AFullQueueGoesToTheGroupOnEveryInterfaceOnlyWhileOpen) {
    const auto frames = NumberedFrames(105);
    const auto full = std::span(frames).first(104);
    for (const auto& frame : full) ASSERT_TRUE(client->QueueFrame(frame));
    EXPECT_FALSE(client->QueueFrame(frames[104]));

    client->Open();
    GroupListener hearA(b1, "198.51.100.2"), hearB(b2, "203.0.113.2");
    ASSERT_TRUE(client->QueueFrame(frames[104]));
    for (auto* hear : {&hearA, &hearB})
        EXPECT_EQ(hear->Receive(),
                  EncodeFrames(full, kOwnBusId, client->clientId(), true, FrameKind::Bus));
    client->Close();
    client->DiscardQueue();
    for (const auto& frame : full) ASSERT_TRUE(client->QueueFrame(frame));
    EXPECT_FALSE(client->QueueFrame(frames[104]));
}

struct ConnectFailure {
    const char* name;
    // Prepares the failure, given the test, the PC's host and its device towards b1.
    void (*arrange)(Sending& test, NetNamespace& pc, const std::string& device);
    const char* text;
};

// Test lists show a case by its name.
void PrintTo(const ConnectFailure& c, std::ostream* out) { *out << c.name; }

class ConnectFailures : public Sending, public testing::WithParamInterface<ConnectFailure> {};

TEST_P(ConnectFailures, LeaveTheClientUnconnectedWithTheirText) {
    client->SetListener(&listener);
    client->Open();
    // A bridge heard on the other link gives the flush below a destination.
    Hear("203.0.113.2", kOwnBusId);
    GetParam().arrange(*this, pc, linkA.first);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(IOErrorOf([&] { client->ConnectTcp(Ip("198.51.100.2"), kTag); }), GetParam().text);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
    ASSERT_TRUE(client->QueueFrame(CanFrame(1, false, 1, 0x16)));
    EXPECT_EQ(IOErrorOf([&] { client->FlushTo(Ip("203.0.113.2"), FrameKind::Bus); }),
              "Unable to send CAN packets: TCP is not open");
}

INSTANTIATE_TEST_SUITE_P(
    Connect, ConnectFailures,
    testing::Values(
        ConnectFailure{"NeverHeard", [](Sending&, NetNamespace&, const std::string&) {},
                       "Could not find local interface to destination"},
        ConnectFailure{"InterfaceAddressGone",
                       [](Sending& test, NetNamespace& pc, const std::string& device) {
                           test.Hear("198.51.100.2", kOwnBusId);
                           pc.Ip("addr del 198.51.100.1/24 dev " + device);
                       },
                       "Could not bind to interface: 198.51.100.1\r\nError: 99"},
        ConnectFailure{"Refused",
                       [](Sending& test, NetNamespace&, const std::string&) {
                           test.Hear("198.51.100.2", kOwnBusId);
                       },
                       "TCP Connect Error\r\nError: 111"},
        // The bridge's frames go to a station that is not there: nothing ever answers.
        ConnectFailure{"NeverAnswers",
                       [](Sending& test, NetNamespace& pc, const std::string& device) {
                           test.Hear("198.51.100.2", kOwnBusId);
                           pc.Ip("neigh replace 198.51.100.2 lladdr 02:00:00:00:00:99 nud permanent dev " +
                                 device);
                       },
                       "TCP Connect Error\r\nError: 110"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Sending, SendsThatCannotLeaveReportSendingFailedAndCloseTheConnection) {
    const auto bridge = OpenAndConnect();  // the bridge never reads
    for (const auto& frame : NumberedFrames(1'000'000)) ASSERT_TRUE(client->QueueFrame(frame));
    // Part of the 14 MB leaves before the buffers fill: a short send.
    EXPECT_EQ(IOErrorOf([&] { client->FlushTo(Ip("198.51.100.2"), FrameKind::Bus); }),
              "Sending failed");
    // The rest would reach the bridge out of frame, so the connection is gone.
    EXPECT_EQ(IOErrorOf([&] { client->FlushTo(Ip("198.51.100.2"), FrameKind::Bus); }),
              "Unable to send CAN packets: TCP is not open");
}

// The bridge stops reading, so messages pile up in the buffers until one cannot leave, whole
// or at all. The bridge then finds whole messages, perhaps a part of one, and the end of the
// connection; the failed message's frames stay queued and go, with the next request's frame,
// on a new connection that starts with its own tag and header.
TEST_F(Sending, AfterAFailedSendTheNextRequestGoesOnAFreshConnection) {
    const auto bridge = OpenAndConnect();
    const auto frames = NumberedFrames(1000);
    constexpr int kMaxMessages = 5000;  // 70 MB: far beyond any socket buffer
    int sent = 0;
    std::string error = "(no error)";
    for (; sent < kMaxMessages && error == "(no error)"; ++sent) {
        for (const auto& frame : frames) ASSERT_TRUE(client->QueueFrame(frame));
        error = IOErrorOf([&] { client->FlushTo(Ip("198.51.100.2"), FrameKind::BridgeCommand); });
    }
    ASSERT_EQ(error, "Sending failed") << "after " << sent << " messages";

    const size_t whole = 24 + (sent - 1) * frames.size() * 14;
    const size_t arrived = bridge->Read(whole + frames.size() * 14, 30s).size();
    EXPECT_GE(arrived, whole);
    EXPECT_LT(arrived, whole + frames.size() * 14);
    EXPECT_TRUE(bridge->WaitForEnd());

    client->ConnectTcp(Ip("198.51.100.2"), ConnectionTag{3, 4});
    ASSERT_TRUE(bridge->Accept());
    const CanFrame request(1, false, 2, 0x17);
    ASSERT_TRUE(client->QueueFrame(request));
    client->FlushTo(Ip("198.51.100.2"), FrameKind::BridgeCommand);
    std::vector<CanFrame> kept = frames;
    kept.push_back(request);
    const Bytes tag = {0, 0, 0, 3, 0, 0, 0, 4};
    const Bytes expected = Concat(
        {tag, EncodeFrames(kept, kOwnBusId, client->clientId(), true, FrameKind::BridgeCommand)});
    EXPECT_EQ(bridge->Read(expected.size()), expected);
}

// Every thread started while it lives asks for a stack larger than any address space, so
// none can start.
class ThreadsCannotStart {
public:
    ThreadsCannotStart() {
        pthread_getattr_default_np(&saved_);
        pthread_attr_t huge;
        pthread_getattr_default_np(&huge);
        pthread_attr_setstacksize(&huge, size_t{1} << 62);
        if (pthread_setattr_default_np(&huge) != 0) ADD_FAILURE() << "stack size not set";
        pthread_attr_destroy(&huge);
    }
    ~ThreadsCannotStart() {
        pthread_setattr_default_np(&saved_);
        pthread_attr_destroy(&saved_);
    }
    ThreadsCannotStart(const ThreadsCannotStart&) = delete;
    ThreadsCannotStart& operator=(const ThreadsCannotStart&) = delete;

private:
    pthread_attr_t saved_;
};

// A connection is of no use without its receive thread: the connect fails with the thread's
// error code, and the connection made is closed again.
TEST_F(Sending, AConnectWhoseReceiveThreadCannotStartFailsAndCloses) {
    client->SetListener(&listener);
    client->Open();
    TcpPeer bridge(b1, "198.51.100.2");
    Hear("198.51.100.2", kOwnBusId);
    {
        ThreadsCannotStart noThreads;
        EXPECT_EQ(IOErrorOf([&] { client->ConnectTcp(Ip("198.51.100.2"), kTag); }),
                  "TCP Connect Error\r\nError: " + std::to_string(EAGAIN));
    }
    ASSERT_TRUE(bridge.Accept());
    EXPECT_TRUE(bridge.WaitForEnd());
    ASSERT_TRUE(client->QueueFrame(CanFrame(1, false, 1, 0x16)));
    EXPECT_EQ(IOErrorOf([&] { client->FlushTo(Ip("198.51.100.2"), FrameKind::BridgeCommand); }),
              "Unable to send CAN packets: TCP is not open");
}

TEST_F(Sending, AConnectionTheBridgeClosedCountsAsClosed) {
    const auto bridge = OpenAndConnect();
    bridge->CloseConnection();
    // Once the client has seen the end, the next ConnectTcp opens a new connection, whose
    // first message carries the tag again.
    bool reconnected = false;
    for (int attempt = 0; attempt < 500 && !reconnected; ++attempt) {
        client->ConnectTcp(Ip("198.51.100.2"), ConnectionTag{7, 9});
        reconnected = bridge->Accept(10ms);
    }
    ASSERT_TRUE(reconnected);
    client->FlushTo(Ip("198.51.100.2"), FrameKind::Bus);
    const Bytes tag = {0, 0, 0, 7, 0, 0, 0, 9};
    EXPECT_EQ(bridge->Read(24), Concat({tag, Header(kOwnBusId, client->clientId())}));
}

class StreamCuts : public Sending, public testing::WithParamInterface<size_t> {};

TEST_P(StreamCuts, RepliesCutAnywhereArriveWhole) {
    const auto bridge = OpenAndConnect();
    const size_t heard = listener.received().size();

    const auto frames = NumberedFrames(9);
    const uint64_t bridgeClient = 0x00000000C0FFEE01;
    ASSERT_TRUE(bridge->Write(EncodeFrames(std::span(frames).first(1), kProtocol2Bus | 7,
                                           bridgeClient, true, FrameKind::Bus),
                              GetParam()));
    ASSERT_TRUE(listener.WaitForCount(heard + 1));
    ASSERT_TRUE(bridge->Write(
        EncodeFrames(std::span(frames).subspan(1), 0, 0, false, FrameKind::Bus), GetParam()));
    ASSERT_TRUE(listener.WaitForCount(heard + 9));

    const auto received = listener.received();
    ASSERT_EQ(received.size(), heard + 9);
    for (size_t i = 0; i < 9; ++i) {
        const CanPacket& p = received[heard + i].packet;
        EXPECT_EQ(p.identifier(), frames[i].identifier());
        EXPECT_EQ(p.dataWord(), frames[i].dataWord());
        EXPECT_EQ(p.busId(), i == 0 ? kProtocol2Bus | 7 : kOwnBusId);
        EXPECT_EQ(p.clientId(), bridgeClient);
        EXPECT_EQ(p.senderAddress(), 0u);
        EXPECT_EQ(p.port(), 0);
        EXPECT_EQ(p.interfaceAddress(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(BytesPerWrite, StreamCuts, testing::Values(1, 13, 15, 29));

}  // namespace
}  // namespace orvanel
