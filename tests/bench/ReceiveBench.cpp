#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "transport/CanUdpClient.h"
#include "transport/codec/DatagramCodec.h"
#include "support/GroupSender.h"
#include "platform/Ipv4.h"
#include "support/NetLab.h"
#include "platform/Socket.h"
#include "platform/WakeEvent.h"

namespace orvanel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr uint64_t kBusId = 0x0056656C6D6F7260;
// Datagrams per round (the argument): they must all fit the socket's receive buffer.

std::vector<uint8_t> FullDatagram() {
    std::vector<CanFrame> frames;
    for (uint32_t i = 0; i < kMaxFramesPerDatagram; ++i)
        frames.emplace_back(i, false, 8, 0x0102030405060708 + i);
    return EncodeFrames(frames, kBusId, 0x1234, true, FrameKind::Bus);
}

void BM_DecodeDatagram(benchmark::State& state) {
    const auto bytes = FullDatagram();
    for (auto _ : state) {
        auto packets = DecodeDatagram(bytes.data(), bytes.size(), true, 0, 0);
        benchmark::DoNotOptimize(packets.data());
    }
    state.SetItemsProcessed(state.iterations() * kMaxFramesPerDatagram);
}
BENCHMARK(BM_DecodeDatagram);

// One host whose veth end carries 198.51.100.1; datagrams sent to the group from that
// address loop back to the host's own group sockets.
struct LoopbackNetwork {
    test::NetLab lab;
    test::NetNamespace& pc = lab.AddHost();
    test::NetNamespace& far = lab.AddHost();
    std::pair<std::string, std::string> link = lab.Link(pc, "198.51.100.1/24", far, "");
};

LoopbackNetwork& Network() {
    static LoopbackNetwork network;
    return network;
}

// What the client's receive thread does, without decoding or delivering: the baseline. It
// runs on a thread of its own that starts reading when told to, as the client's thread does
// when the gated listener lets it go, so both include the same hand-over between threads.
void BM_BareSocketRead(benchmark::State& state) {
    auto& net = Network();
    test::ScopedNetns inPc(net.pc);
    const uint32_t group = *platform::ParseIpv4("239.255.60.60");
    const uint32_t local = *platform::ParseIpv4("198.51.100.1");
    platform::Socket socket = platform::Socket::Udp();
    socket.SetReuseAddress();
    socket.ReceiveOwnGroupsOnly();
    socket.BindToDevice(net.link.first);
    socket.SetNonBlocking();
    socket.Bind(group, 4876);
    socket.JoinGroup(group, local);
    test::GroupSender sender(net.pc, "198.51.100.1");
    const auto datagram = FullDatagram();
    const int batch = static_cast<int>(state.range(0));

    std::mutex mutex;
    std::condition_variable changed;
    bool go = false, done = false, quit = false;
    std::thread reader([&] {
        platform::WakeEvent never;
        uint8_t buffer[kMaxDatagramSize];
        for (;;) {
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return go || quit; });
                if (quit) return;
                go = false;
            }
            int read = 0;
            while (read < batch && platform::WaitReadable(socket, never) == platform::WaitResult::Readable)
                while (socket.ReceiveFrom(buffer, sizeof buffer)) ++read;
            std::lock_guard lock(mutex);
            done = true;
            changed.notify_all();
        }
    });

    for (auto _ : state) {
        for (int i = 0; i < batch; ++i) sender.Send(datagram);
        const auto start = Clock::now();
        std::unique_lock lock(mutex);
        go = true;
        done = false;
        changed.notify_all();
        changed.wait(lock, [&] { return done; });
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    {
        std::lock_guard lock(mutex);
        quit = true;
        changed.notify_all();
    }
    reader.join();
    state.SetItemsProcessed(state.iterations() * batch * kMaxFramesPerDatagram);
}
BENCHMARK(BM_BareSocketRead)->UseManualTime()->Arg(8)->Arg(48);

// Holds the receive thread in its first callback until the whole batch waits in the
// socket, then counts frames as they are delivered.
// Holds the receive thread in its first callback until the whole batch waits in the
// socket, then counts frames as they are delivered. Only the receive thread counts, so the
// count is a plain number: the gate's atomic flag orders it against the next round's reset.
class GatedCounter : public PacketReceivedListener {
public:
    void OnPacketReceived(CanPacket*) override {
        if (closed_.load(std::memory_order_acquire)) {
            std::unique_lock lock(mutex_);
            blocked_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return !closed_.load(); });
        }
        if (++count_ == target_) {
            std::lock_guard lock(mutex_);
            changed_.notify_all();
        }
    }

    void Close(long target) {
        std::lock_guard lock(mutex_);
        closed_ = true;
        blocked_ = false;
        count_ = 0;
        target_ = target;
    }
    bool WaitBlocked() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 5s, [this] { return blocked_; });
    }
    void Open() {
        std::lock_guard lock(mutex_);
        closed_ = false;
        changed_.notify_all();
    }
    bool WaitDone() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 5s, [this] { return count_ == target_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::atomic<bool> closed_{false};
    bool blocked_ = false;
    long count_ = 0, target_ = 0;
};

void BM_ClientReceive(benchmark::State& state) {
    auto& net = Network();
    test::ScopedNetns inPc(net.pc);
    GatedCounter counter;
    CanUdpClient client("239.255.60.60", 4876, kBusId, 1, 0, 0x00FFFFFF00000000);
    client.SetListener(&counter);
    client.Open();
    test::GroupSender sender(net.pc, "198.51.100.1");
    const auto datagram = FullDatagram();

    const int batch = static_cast<int>(state.range(0));
    for (auto _ : state) {
        counter.Close(batch * kMaxFramesPerDatagram);
        for (int i = 0; i < batch; ++i) sender.Send(datagram);
        if (!counter.WaitBlocked()) return state.SkipWithError("no datagram arrived");
        const auto start = Clock::now();
        counter.Open();
        if (!counter.WaitDone()) return state.SkipWithError("datagrams were lost");
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.SetItemsProcessed(state.iterations() * batch * kMaxFramesPerDatagram);
    client.Close();
}
BENCHMARK(BM_ClientReceive)->UseManualTime()->Arg(8)->Arg(48);

}  // namespace
}  // namespace orvanel
