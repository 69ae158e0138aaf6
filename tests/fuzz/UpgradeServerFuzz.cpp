// The upgrade server serving three boot loaders at once on sockets that the input plays:
// BOOTP requests from any hardware address, datagrams of any shape from each boot loader's
// temporary address or from another, receive errors, ticks after any time, and a boot loader
// stopped and served again, in any order. Each boot loader has an image of its own, so a
// block that reaches the wrong one shows. Checks, on every event:
// - a BOOTP reply goes only to a boot loader served and still awaited, with its own temporary
//   address, to 255.255.255.255 port 68;
// - a DATA block goes only to a served boot loader's temporary address, port 13633, and holds
//   that boot loader's image bytes for its number;
// - a datagram read from port 69 moves only the boot loader that sent it: every block sent
//   then goes to its sender, and no other boot loader's state changes;
// - each boot loader's blocks go in order: block 1 after its read request, the next only after
//   the ACK of the one before, the same one again only on a tick, at most 5 times running;
// - the ACK of a boot loader's last block that holds data shows "Done";
// - a stopped boot loader is sent nothing; sockets are used only while open, read only while
//   watched, and closed only when no longer watched.
//
// The input is a byte for the set-up (the images' shapes), then a sequence of steps, each led
// by a byte whose low three bits name it (see the switch below).
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "BootLoaderDatagrams.h"
#include "FuzzInput.h"
#include "platform/Ipv4.h"
#include "upgrade/BootpPacket.h"
#include "upgrade/ServerSockets.h"
#include "upgrade/SocketWatch.h"
#include "upgrade/UpgradeServer.h"

namespace {

using namespace orvanel;
using namespace orvanel::fuzz;
using Clock = UpgradeServer::Clock;

constexpr size_t kBootLoaders = 3;
const uint32_t kInterface = *platform::ParseIpv4("198.51.100.1");
const uint32_t kTemporaryAddresses[kBootLoaders] = {*platform::ParseIpv4("198.51.100.50"),
                                                    *platform::ParseIpv4("198.51.100.51"),
                                                    *platform::ParseIpv4("198.51.100.52")};
const uint32_t kOtherSender = *platform::ParseIpv4("198.51.100.77");
constexpr size_t kImageLengths[] = {1300, 1024, 300, 1};

// Boot loader k's hardware address: 02-00-00-00-00-0k as it goes on the wire.
Bytes HardwareBytes(size_t k) {
    return {0x02, 0, 0, 0, 0, static_cast<uint8_t>(k)};
}

// The boot loader's request as it asks, from 0.0.0.0, with this hardware address.
Bytes BootRequest(const Bytes& hardware) {
    Bytes bytes = BootRequestBytes();
    std::copy(hardware.begin(), hardware.end(), bytes.begin() + 28);
    return bytes;
}

int BlockOfAck(const Datagram& d) {
    if (d.length != 4 || d.bytes[0] != 0 || d.bytes[1] != 4) return -1;
    return d.bytes[2] << 8 | d.bytes[3];
}

bool IsReadRequest(const Datagram& d) {
    return d.length == sizeof kReadRequest &&
           std::memcmp(d.bytes.data(), kReadRequest, sizeof kReadRequest) == 0;
}

// One boot loader as the checks follow it.
struct Followed {
    FirmwareImage image;
    std::optional<int> id;  // its handle on the server, while served
    RecordingView view;
    bool offered = false;  // a reply gave it its temporary address since it was served
    int lastBlock = 0;     // the block last sent to it, 0 for none in this transfer
    int sendsOfLast = 0;   // how often, running
};

// The server's sockets as the system's would behave, with queues that the input fills, and
// the loop's watch over them; every send is recorded for the event's checks.
class PlayedSockets : public ServerSockets, public SocketWatch {
public:
    int OpenBootpSocket(uint32_t interfaceAddress) override {
        Check(interfaceAddress == kInterface && bootp_ < 0);
        bootp_ = Open();
        return bootp_;
    }
    int OpenTftpSocket(uint32_t interfaceAddress) override {
        Check(interfaceAddress == kInterface && tftp_ < 0);
        tftp_ = Open();
        return tftp_;
    }
    Received Receive(int socket, std::span<uint8_t> buffer) override {
        Check(open_.contains(socket) && watched_.contains(socket) && buffer.size() == kBufferSize);
        auto& queue = queues_[socket];
        if (queue.empty()) return {0, 0};
        Datagram datagram = std::move(queue.front());
        queue.pop_front();
        if (datagram.length < 0) return {-1, 0};
        std::copy_n(datagram.bytes.begin(), std::min(datagram.bytes.size(), buffer.size()),
                    buffer.begin());
        taken.push_back({socket, datagram});
        return {datagram.length, datagram.sender};
    }
    long SendTo(int socket, std::span<const uint8_t> datagram, uint32_t address,
                uint16_t port) override {
        Check(open_.contains(socket));
        sent.push_back({socket, Bytes(datagram.begin(), datagram.end()), address, port});
        return static_cast<long>(datagram.size());
    }
    void Close(int socket) override {
        Check(open_.erase(socket) == 1 && (!watched_.contains(socket) || serverGone));
        queues_.erase(socket);
        if (socket == bootp_) bootp_ = -1;
        if (socket == tftp_) tftp_ = -1;
    }
    void Watch(int socket) override {
        Check(open_.contains(socket));
        watched_.insert(socket);
    }
    void Unwatch(int socket) override { watched_.erase(socket); }

    // A datagram for port 67 or for port 69; lost when no socket there is open.
    void Arrive(bool tftp, Datagram datagram) {
        const int socket = tftp ? tftp_ : bootp_;
        if (socket >= 0) queues_[socket].push_back(std::move(datagram));
    }
    // The choice-th watched socket that holds a datagram, if any.
    std::optional<int> Ready(size_t choice) {
        std::vector<int> ready;
        for (const int socket : watched_)
            if (!queues_[socket].empty()) ready.push_back(socket);
        if (ready.empty()) return std::nullopt;
        return ready[choice % ready.size()];
    }
    bool IsBootp(int socket) const { return socket == bootp_; }

    struct Taken {
        int socket;
        Datagram datagram;
    };
    struct Sent {
        int socket;
        Bytes bytes;
        uint32_t address;
        uint16_t port;
    };
    std::vector<Taken> taken;
    std::vector<Sent> sent;
    bool serverGone = false;

private:
    int Open() {
        int handle = 3;
        while (open_.contains(handle)) ++handle;
        open_.insert(handle);
        return handle;
    }

    std::set<int> open_;
    std::set<int> watched_;
    std::map<int, std::deque<Datagram>> queues_;
    int bootp_ = -1;
    int tftp_ = -1;
};

// A datagram shaped by the input: a boot request from some hardware address, the read
// request, an ACK, or raw bytes, then up to two bytes changed; its sender one of the boot
// loaders' temporary addresses or another.
Datagram MakeDatagram(Input& in, bool bootp) {
    const uint8_t from = in.Byte();
    Bytes bytes;
    switch (in.Byte() % 5) {
        case 0:
            bytes = BootRequest(HardwareBytes(from % (kBootLoaders + 1)));
            break;
        case 1:
            bytes.assign(kReadRequest, kReadRequest + sizeof kReadRequest);
            break;
        case 2: {
            const uint16_t block = in.Byte() % 8 == 0 ? in.Word() : in.Byte() % 4;
            bytes = {0, 4, static_cast<uint8_t>(block >> 8), static_cast<uint8_t>(block)};
            break;
        }
        case 3:
            bytes.resize(in.Word() % (kBufferSize + 64));
            for (uint8_t& byte : bytes) byte = in.Byte();
            break;
        case 4:
            return {{}, -1, 0};
    }
    for (int changes = in.Byte() % 3; changes > 0; --changes) {
        const size_t at = in.Word() % 320;
        const uint8_t value = in.Byte();
        if (at < bytes.size()) bytes[at] = value;
    }
    const size_t sender = from % (kBootLoaders + 1);
    const uint32_t address = bootp                   ? 0
                             : sender < kBootLoaders ? kTemporaryAddresses[sender]
                                                     : kOtherSender;
    const auto length = static_cast<long>(bytes.size());
    return {std::move(bytes), length, address};
}

class Run {
public:
    explicit Run(uint8_t shapes) {
        for (size_t k = 0; k < kBootLoaders; ++k) {
            const size_t length = kImageLengths[(shapes >> (2 * k)) % std::size(kImageLengths)];
            Bytes bytes(length);
            for (size_t i = 0; i < length; ++i)
                bytes[i] = static_cast<uint8_t>(i * 7 + i / 512 + 61 * k);
            followed_[k].image = FirmwareImage{std::move(bytes)};
            Serve(k);
        }
    }
    ~Run() { sockets_.serverGone = true; }

    void Serve(size_t k) {
        Followed& f = followed_[k];
        if (f.id) return;
        const Bytes hardware = HardwareBytes(k);
        const uint64_t mac = HardwareAddressOf(std::span<const uint8_t, kBootpPacketSize>(
            BootRequest(hardware).data(), kBootpPacketSize));
        f.id =
            server_.Serve(f.image, kTemporaryAddresses[k], std::span(&kInterface, 1), mac, f.view);
        f.offered = false;
        f.lastBlock = 0;
        f.sendsOfLast = 0;
        Check(server_.StateOf(*f.id) == WaitingForBridge && server_.CanServe());
    }
    void Stop(size_t k) {
        Followed& f = followed_[k];
        if (!f.id) return;
        server_.Stop(*f.id);
        f.id.reset();
    }

    void Arrive(bool tftp, Input& in) { sockets_.Arrive(tftp, MakeDatagram(in, !tftp)); }

    void Readable(size_t choice) {
        const auto socket = sockets_.Ready(choice);
        if (!socket) return;
        const auto before = States();
        Begin();
        server_.OnReadable(*socket, now_);
        Check(sockets_.taken.size() <= 1);
        if (sockets_.IsBootp(*socket)) return CheckBootReplies();
        Check(sockets_.sent.size() <= 1);
        if (sockets_.taken.empty()) return Check(sockets_.sent.empty());
        const Datagram& datagram = sockets_.taken.front().datagram;
        if (std::ranges::find(kTemporaryAddresses, datagram.sender) ==
            std::end(kTemporaryAddresses)) {
            Check(sockets_.sent.empty() && States() == before);
            return;
        }
        for (size_t k = 0; k < kBootLoaders; ++k) {
            Followed& f = followed_[k];
            if (datagram.sender != kTemporaryAddresses[k]) {
                Check(States()[k] == before[k]);
                continue;
            }
            const int allowed = BlockAllowed(f, datagram);
            // A read request starts the transfer over, and its count of sends.
            if (allowed == 1) f.sendsOfLast = 0;
            for (const auto& sent : sockets_.sent) CheckBlock(k, sent, allowed);
            // The ACK of the last block that holds data ends the image.
            if (f.id && before[k] == LastBlockSent && BlockOfAck(datagram) == f.image.BlockCount())
                Check(server_.StateOf(*f.id) == Done && f.view.status == "Done");
        }
        for (const auto& sent : sockets_.sent) Check(sent.address == datagram.sender);
    }

    // A tick resends a block the boot loader has not acknowledged, or gives it up.
    void Tick(std::chrono::milliseconds elapsed) {
        now_ += elapsed;
        Begin();
        server_.OnTick(now_);
        Check(sockets_.taken.empty());
        for (const auto& sent : sockets_.sent) {
            const size_t k = BootLoaderAt(sent.address);
            CheckBlock(k, sent, followed_[k].lastBlock);
        }
    }

private:
    std::vector<LoaderState> States() const {
        std::vector<LoaderState> states;
        for (const Followed& f : followed_) states.push_back(f.id ? server_.StateOf(*f.id) : Idle);
        return states;
    }

    void Begin() {
        sockets_.taken.clear();
        sockets_.sent.clear();
    }

    size_t BootLoaderAt(uint32_t address) const {
        const auto at =
            std::find(std::begin(kTemporaryAddresses), std::end(kTemporaryAddresses), address);
        Check(at != std::end(kTemporaryAddresses));
        return static_cast<size_t>(at - std::begin(kTemporaryAddresses));
    }

    // The block that a datagram from the boot loader may bring: block 1 on its read request
    // once offered, the next on the ACK of the block last sent; -1 for none.
    static int BlockAllowed(const Followed& f, const Datagram& datagram) {
        if (IsReadRequest(datagram)) return f.offered ? 1 : -1;
        if (f.lastBlock > 0 && BlockOfAck(datagram) == f.lastBlock) return f.lastBlock + 1;
        return -1;
    }

    // A DATA block to boot loader k, served, to its port 13633, holding its image's bytes for
    // the block number, which must be the one expected; at most 5 times running.
    void CheckBlock(size_t k, const PlayedSockets::Sent& sent, int expected) {
        Followed& f = followed_[k];
        Check(f.id.has_value() && !sockets_.IsBootp(sent.socket));
        Check(sent.address == kTemporaryAddresses[k] && sent.port == 13633);
        const Bytes& data = sent.bytes;
        Check(data.size() >= 4 && data[0] == 0 && data[1] == 3);
        const int block = data[2] << 8 | data[3];
        Check(block == expected && block >= 1);
        const size_t offset = static_cast<size_t>(block - 1) * 512;
        const Bytes& image = f.image.bytes;
        Check(offset <= image.size());
        const size_t length = std::min<size_t>(512, image.size() - offset);
        Check(data.size() == 4 + length &&
              std::equal(data.begin() + 4, data.end(), image.begin() + offset));
        f.sendsOfLast = block == f.lastBlock ? f.sendsOfLast + 1 : 1;
        f.lastBlock = block;
        Check(f.sendsOfLast <= 5);
    }

    // A request from a boot loader served and awaited is answered with its own temporary
    // address, on the BOOTP socket, to 255.255.255.255 port 68; any other is not answered.
    void CheckBootReplies() {
        Check(sockets_.sent.size() <= sockets_.taken.size());
        for (const auto& sent : sockets_.sent) {
            Check(sockets_.IsBootp(sent.socket) && sent.address == 0xFFFFFFFF && sent.port == 68 &&
                  sent.bytes.size() == 300 && sent.bytes[0] == 2);
            const Bytes hardware(sent.bytes.begin() + 28, sent.bytes.begin() + 34);
            size_t k = 0;
            while (k < kBootLoaders && HardwareBytes(k) != hardware) ++k;
            Check(k < kBootLoaders && followed_[k].id.has_value());
            Check(AddressAt(&sent.bytes[16]) == kTemporaryAddresses[k] &&
                  AddressAt(&sent.bytes[20]) == kInterface);
            const LoaderState state = server_.StateOf(*followed_[k].id);
            Check(state == WaitingForRrq && followed_[k].lastBlock == 0);
            followed_[k].offered = true;
        }
    }

    PlayedSockets sockets_;
    // The views outlive the server, which shows on them.
    Followed followed_[kBootLoaders];
    UpgradeServer server_{sockets_, sockets_};
    Clock::time_point now_ = Clock::time_point() + std::chrono::hours(1);
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    Run run(in.Byte());
    for (int steps = 0; !in.empty() && steps < 4096; ++steps) {
        const uint8_t step = in.Byte();
        switch (step & 7) {
            case 0:  // a datagram for port 67
                run.Arrive(false, in);
                break;
            case 1:  // a datagram for port 69
            case 2:
                run.Arrive(true, in);
                break;
            case 3:  // the loop finds a watched socket readable
            case 4:
                run.Readable(step >> 3);
                break;
            case 5:  // a tick, up to 6.4 s after the event before
                run.Tick(std::chrono::milliseconds(25) * in.Byte());
                break;
            case 6:  // several ticks of the 20 ms timer
                for (int ticks = 1 + (step >> 3); ticks > 0; --ticks)
                    run.Tick(std::chrono::milliseconds(20));
                break;
            case 7:  // a boot loader stopped, or served again
                if (step & 8)
                    run.Stop((step >> 4) % kBootLoaders);
                else
                    run.Serve((step >> 4) % kBootLoaders);
                break;
        }
    }
    return 0;
}
