// The boot loader server walking through whole transfers on sockets that the input plays:
// datagrams of any shape from any sender on any of its sockets, receive errors, datagrams
// handed over as they arrive, ticks after any time, Abort, Load again and the window's
// show/hide, in any order. Every datagram the server sends is checked byte for byte against
// what it was answering, and each event must move the state exactly as a model of the
// transfer says: only the boot loader served is answered, again while its read request is
// awaited; no block more than 5 times, the give-up after the last wait, the empty block after
// an image that fills its last block sent until its ACK or the bound, the pace between blocks.
//
// The input is two bytes for the set-up, then a sequence of steps, each led by a byte whose
// low three bits name it (see the switch below). The set-up may put two of the interface
// addresses on one device, whose one BOOTP socket then answers for both, chooses a pace, and
// may choose a bridge: the hardware address of the boot requests as they are made.
#include <algorithm>
#include <cerrno>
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
#include "loader/BootLoaderServer.h"
#include "platform/Ipv4.h"
#include "support/TemporaryFolder.h"
#include "upgrade/BootpPacket.h"
#include "upgrade/ServerSockets.h"
#include "upgrade/SocketWatch.h"

namespace {

using namespace orvanel;
using namespace orvanel::fuzz;

const uint32_t kTemporaryAddress = *platform::ParseIpv4("198.51.100.50");
const uint32_t kOtherSender = *platform::ParseIpv4("198.51.100.77");
const uint32_t kInterfaces[] = {*platform::ParseIpv4("198.51.100.1"),
                                *platform::ParseIpv4("203.0.113.1"),
                                *platform::ParseIpv4("203.0.113.129")};

// Images of several shapes, written once: several blocks with a short last one, an exact
// multiple of the block size, one short block, one byte.
struct Images {
    test::TemporaryFolder folder;
    std::vector<std::string> files;
    std::vector<Bytes> contents;

    Images() {
        for (const size_t length : {1300, 1024, 300, 1}) {
            Bytes bytes(length);
            for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 512);
            files.push_back(folder.Write("image" + std::to_string(length) + ".kbf", bytes));
            contents.push_back(std::move(bytes));
        }
    }
};

bool IsBootRequest(const Datagram& d) {
    return d.sender == 0 && d.length == 300 && d.bytes[0] == 1 &&
           std::memcmp(&d.bytes[44], kServerName, sizeof kServerName) == 0;
}
bool IsReadRequest(const Datagram& d) {
    return d.sender == kTemporaryAddress && d.length == sizeof kReadRequest &&
           std::memcmp(d.bytes.data(), kReadRequest, sizeof kReadRequest) == 0;
}
// The hardware address of a boot request: its chaddr's first six octets.
Bytes HardwareAddressOf(const Datagram& d) {
    return Bytes(d.bytes.begin() + 28, d.bytes.begin() + 34);
}
bool IsAckOf(const Datagram& d, int block) {
    return d.sender == kTemporaryAddress && d.length == 4 && d.bytes[0] == 0 && d.bytes[1] == 4 &&
           (d.bytes[2] << 8 | d.bytes[3]) == block;
}
ptrdiff_t IndexOf(uint32_t interfaceAddress) {
    const auto index = std::find(std::begin(kInterfaces), std::end(kInterfaces), interfaceAddress) -
                       std::begin(kInterfaces);
    Check(index < std::ssize(kInterfaces));
    return index;
}

// Sockets as the system's would behave, with queues that the input fills, and the window's
// watch over them. Handles are the lowest free numbers from 3 on, as descriptors are, so a
// handle used after its close shows. A reference model of the transfer (the block awaited,
// how often it went, when, the pace) says what each event must send and where the state
// must go; every send is checked against it, byte for byte.
class PlayedSockets : public ServerSockets, public SocketWatch {
public:
    // failures, bit i: interface i's BOOTP socket cannot open; bit 3 + i: its TFTP socket
    // cannot. sharedDevice: the last two interfaces are on one device. chosen: the hardware
    // address of the bridge chosen, if one is.
    PlayedSockets(const Bytes& image, uint8_t failures, bool sharedDevice,
                  std::chrono::milliseconds interval, std::optional<Bytes> chosen)
        : image_(image),
          failures_(failures),
          sharedDevice_(sharedDevice),
          interval_(interval),
          chosen_(std::move(chosen)) {}

    // A device's one socket, whichever of its addresses asks again.
    int OpenBootpSocket(uint32_t interfaceAddress) override {
        const ptrdiff_t index = IndexOf(interfaceAddress);
        for (const auto& [handle, socket] : bootp_)
            if (socket.device == DeviceOf(index)) return handle;
        if (failures_ & (1 << index)) return -EADDRINUSE;
        const int handle = Open();
        bootp_[handle] = {DeviceOf(index), interfaceAddress};
        return handle;
    }
    // Only at the start, beside the BOOTP socket just opened with that address.
    int OpenTftpSocket(uint32_t interfaceAddress) override {
        Check(std::any_of(bootp_.begin(), bootp_.end(), [&](const auto& entry) {
            return entry.second.address == interfaceAddress;
        }));
        Check(std::none_of(tftp_.begin(), tftp_.end(),
                           [&](const auto& entry) { return entry.second == interfaceAddress; }));
        if (failures_ & (8 << IndexOf(interfaceAddress))) return -EADDRINUSE;
        const int handle = Open();
        tftp_[handle] = interfaceAddress;
        return handle;
    }

    // Only from a watched socket, once per event.
    Received Receive(int socket, std::span<uint8_t> buffer) override {
        Check(open_.count(socket) == 1 && watched_.count(socket) == 1 &&
              buffer.size() == kBufferSize);
        Check(polled_.insert(socket).second);
        auto& queue = queues_[socket];
        if (queue.empty()) return {0, 0};
        Datagram datagram = std::move(queue.front());
        queue.pop_front();
        if (datagram.length < 0) return {-1, 0};
        std::copy_n(datagram.bytes.begin(), std::min(datagram.bytes.size(), buffer.size()),
                    buffer.begin());
        const Received received{datagram.length, datagram.sender};
        taken_[socket] = std::move(datagram);
        return received;
    }

    long SendTo(int socket, std::span<const uint8_t> datagram, uint32_t address,
                uint16_t port) override {
        Check(open_.count(socket) == 1);
        if (bootp_.count(socket)) {
            Check(taken_.count(socket) == 1 && answered_.insert(socket).second);
            CheckBootReply(taken_[socket], bootp_[socket], datagram, address, port);
        } else {
            // The transfer's socket: the one the read request came to, maybe just now.
            const auto taken = taken_.find(socket);
            Check(socket == transferSocket_ ||
                  (transferSocket_ < 0 && taken != taken_.end() && IsReadRequest(taken->second)));
            CheckDataBlock(datagram, address, port);
        }
        return static_cast<long>(datagram.size());
    }

    // Unwatched first, so that the window's loop never watches a closed descriptor; only the
    // server's destructor closes what is open without, as the window may be gone by then.
    void Close(int socket) override {
        Check(open_.erase(socket) == 1 && (watched_.count(socket) == 0 || runEnded_));
        bootp_.erase(socket);
        tftp_.erase(socket);
        queues_.erase(socket);
        if (socket == transferSocket_) transferSocket_ = -1;
    }

    void Watch(int socket) override {
        Check(open_.count(socket) == 1);
        watched_.insert(socket);
    }
    void Unwatch(int socket) override { watched_.erase(socket); }

    // A datagram arriving on an interface for port 67, or for port 69 at its address; it is
    // lost when no socket there is open.
    void Arrive(uint32_t interfaceAddress, bool tftp, Datagram datagram) {
        const ptrdiff_t index = IndexOf(interfaceAddress);
        for (const auto& [handle, socket] : bootp_)
            if (!tftp && socket.device == DeviceOf(index))
                return queues_[handle].push_back(std::move(datagram));
        for (const auto& [handle, address] : tftp_)
            if (tftp && address == interfaceAddress)
                return queues_[handle].push_back(std::move(datagram));
    }

    // The window's loop finds a datagram waiting on the choice-th watched socket that holds
    // one and hands the socket to the server. It must be read, so that no watched socket
    // stays readable (the loop would spin); the state moves as the datagrams taken say.
    void Readable(BootLoaderServer& server, const RecordingView& view, size_t choice) {
        std::vector<int> ready;
        for (const int socket : watched_)
            if (!queues_[socket].empty()) ready.push_back(socket);
        if (ready.empty()) return;
        const int socket = ready[choice % ready.size()];
        const int transferSocket = transferSocket_;  // the server may close it in this event
        const LoaderState before = BeginEvent(server);
        server.OnReadable(socket, now_);
        Check(polled_.count(socket) == 1);

        // The BOOTP sockets are read in the interfaces' order, which is their handles' order:
        // the first request from the boot loader served, or from any while none is, is
        // answered, and so is each later one from the same, where the interface still has its
        // TFTP socket.
        std::set<int> answering;
        for (const auto& [handle, datagram] : taken_) {
            if (!bootp_.count(handle) || !IsBootRequest(datagram) || !HasTftpSocket(handle))
                continue;
            if (served_ && *served_ != HardwareAddressOf(datagram)) continue;
            served_ = HardwareAddressOf(datagram);
            answering.insert(handle);
        }
        Check(answered_ == answering);
        const auto taken = taken_.find(socket);
        // A read request counts on a TFTP socket only: the BOOTP sockets are read while the
        // read request is awaited too.
        const bool readRequest =
            taken != taken_.end() && tftp_.count(socket) && IsReadRequest(taken->second);
        const bool ack = taken != taken_.end() && sends_ > 0 && IsAckOf(taken->second, block_);
        LoaderState expected = before;
        std::vector<int> blocks;
        switch (before) {
            case Idle:
                Check(false);  // nothing is watched
                break;
            case Done:
                // Only the transfer's socket, while the final empty block waits for its ACK.
                Check(finalAck_ && socket == transferSocket);
                if (ack) EndFinalAck();
                break;
            case WaitingForBridge:
                if (!answered_.empty()) {
                    expected = WaitingForRrq;
                    Check(view.status == "Waiting for RRQ...");
                }
                break;
            case WaitingForRrq:
                if (readRequest) {
                    transferSocket_ = socket;
                    transferOpen_ = true;
                    expected = StartTransfer(blocks);
                    Check(tftp_.size() == 1 && view.status == "Release bridge button...");
                    for (const auto& [handle, device] : bootp_) Check(watched_.count(handle) == 0);
                }
                break;
            case Loading:
            case LastBlockSent:
                if (readRequest) {
                    expected = StartTransfer(blocks);
                    Check(view.status == "Release bridge button...");
                } else if (ack && before == LastBlockSent) {
                    // An image that fills its last block ends with an empty one, sent until
                    // its ACK; only the transfer's socket stays for it.
                    expected = Done;
                    if (image_.size() % 512 == 0) {
                        finalAck_ = true;
                        ++block_;
                        sends_ = 1;
                        lastSend_ = now_;
                        blocks.push_back(block_);
                    }
                } else if (ack) {
                    ++block_;
                    sends_ = 0;
                    expected = block_ == BlockCount() ? LastBlockSent : Loading;
                    SendIfPaced(blocks);
                }
                break;
        }
        EndEvent(server, expected, blocks);
        if (expected == Done) {
            Check(view.status == "Done");
            if (finalAck_) {
                Check(bootp_.empty() && open_.size() <= 1 && watched_.size() == open_.size());
            } else {
                Check(open_.empty() && watched_.empty());
            }
        }
    }

    // A tick of the window's timer, `elapsed` after the event before: a paced block goes once
    // its interval has passed, an unacknowledged one again after each wait but the last, and
    // after the last the server gives up. Nothing is read.
    void Tick(BootLoaderServer& server, const RecordingView& view,
              std::chrono::milliseconds elapsed) {
        now_ += elapsed;
        const LoaderState before = BeginEvent(server);
        server.OnTick(now_);
        Check(polled_.empty());
        LoaderState expected = before;
        std::vector<int> blocks;
        const bool transfer = before == Loading || before == LastBlockSent;
        if (finalAck_ && now_ >= *lastSend_ + kWaits[sends_ - 1]) {
            if (sends_ < std::size(kWaits)) {
                blocks.push_back(block_);
                ++sends_;
                lastSend_ = now_;
            } else {
                EndFinalAck();  // given up quietly: "Done" stays
            }
        } else if (transfer && sends_ == 0) {
            SendIfPaced(blocks);
        } else if (transfer && now_ >= *lastSend_ + kWaits[sends_ - 1]) {
            if (sends_ < std::size(kWaits)) {
                blocks.push_back(block_);
                ++sends_;
                lastSend_ = now_;
            } else {
                expected = Idle;
            }
        }
        EndEvent(server, expected, blocks);
        if (expected == Idle && before != Idle) {
            Check(open_.empty() && watched_.empty());
            Check(view.status == "No answer from bridge at block " + std::to_string(block_));
        } else if (transfer) {
            Check(view.status == (block_ == 1 ? std::string("Release bridge button...")
                                              : "Loading, block " + std::to_string(block_) + "/" +
                                                    std::to_string(BlockCount()) + "..."));
        }
    }

    // Each device whose first address that can open its BOOTP socket can open its TFTP socket
    // too is served by both, its BOOTP socket watched; a device that cannot open both has
    // neither open, and with none served the status says why.
    void CheckStarted(const BootLoaderServer& server, size_t interfaces,
                      const RecordingView& view) {
        std::set<int> served;
        for (size_t i = 0; i < interfaces; ++i) {
            const int device = DeviceOf(static_cast<ptrdiff_t>(i));
            if (!served.count(device) && !(failures_ & (1 << i)) && !(failures_ & (8 << i)))
                served.insert(device);
        }
        Check(server.state() == WaitingForBridge && bootp_.size() == served.size() &&
              tftp_.size() == served.size() && open_.size() == 2 * served.size() &&
              watched_.size() == served.size() && server.CanServe() == !served.empty());
        for (const auto& [handle, socket] : bootp_) Check(watched_.count(handle) == 1);
        Check(served.empty() ? view.status != "Waiting for Bridge..."
                             : view.status == "Waiting for Bridge...");
        block_ = 0;
        sends_ = 0;
        lastSend_.reset();
        transferSocket_ = -1;
        finalAck_ = false;
        served_ = chosen_;
    }
    void CheckStopped(const BootLoaderServer& server) {
        Check(server.state() == Idle && open_.empty() && watched_.empty() && !server.Busy());
        finalAck_ = false;
    }
    // Busy while a transfer runs or its final empty block waits.
    void CheckBusy(const BootLoaderServer& server) const {
        const LoaderState state = server.state();
        Check(server.Busy() == ((state != Idle && state != Done) || finalAck_));
    }
    // The server is about to be destroyed.
    void EndRun() { runEnded_ = true; }

private:
    using Clock = BootLoaderServer::Clock;

    // The waits for an ACK after each time a block went.
    static constexpr std::chrono::milliseconds kWaits[] = {
        std::chrono::milliseconds(500), std::chrono::milliseconds(1000),
        std::chrono::milliseconds(2000), std::chrono::milliseconds(4000),
        std::chrono::milliseconds(4000)};

    struct BootpSocket {
        int device;
        uint32_t address;  // the one it was opened with, which its replies name
    };

    int DeviceOf(ptrdiff_t index) const {
        return sharedDevice_ && index == std::ssize(kInterfaces) - 1 ? static_cast<int>(index) - 1
                                                                     : static_cast<int>(index);
    }

    int Open() {
        int handle = 3;
        while (open_.count(handle)) ++handle;
        open_.insert(handle);
        return handle;
    }

    int BlockCount() const { return static_cast<int>((image_.size() - 1) / 512 + 1); }

    // The TFTP socket at the address of this BOOTP socket's interface is still open.
    bool HasTftpSocket(int bootpHandle) {
        const uint32_t address = bootp_[bootpHandle].address;
        return std::any_of(tftp_.begin(), tftp_.end(),
                           [&](const auto& entry) { return entry.second == address; });
    }

    // The final empty block's ACK came, or its bound passed: nothing of the server is left.
    void EndFinalAck() {
        finalAck_ = false;
        endsNow_ = true;
    }

    LoaderState BeginEvent(const BootLoaderServer& server) {
        transferOpen_ = transferSocket_ >= 0;
        polled_.clear();
        taken_.clear();
        answered_.clear();
        sent_.clear();
        endsNow_ = false;
        return server.state();
    }

    // The blocks that went are the ones expected, unless the window's show or hide took the
    // transfer's socket; the one awaited went at most 5 times.
    void EndEvent(const BootLoaderServer& server, LoaderState expected,
                  const std::vector<int>& blocks) {
        Check(server.state() == expected);
        Check(sent_ == (transferOpen_ ? blocks : std::vector<int>()));
        if (endsNow_) Check(open_.empty() && watched_.empty());
        CheckBusy(server);
        Check(sends_ <= std::size(kWaits));
        // Waits end where they began: in the boot loader's own time, only from block 1 on.
        if (expected == WaitingForBridge || expected == WaitingForRrq) Check(block_ == 0);
    }

    // Block 1 after a read request, at once unless the pace holds it back.
    LoaderState StartTransfer(std::vector<int>& blocks) {
        block_ = 1;
        sends_ = 0;
        SendIfPaced(blocks);
        return BlockCount() == 1 ? LastBlockSent : Loading;
    }

    void SendIfPaced(std::vector<int>& blocks) {
        if (lastSend_ && now_ + BootLoaderServer::kEarlyTick < *lastSend_ + interval_) return;
        blocks.push_back(block_);
        sends_ = 1;
        lastSend_ = now_;
    }

    // A request is answered on its interface: the request itself, 300 bytes, with op 2, the
    // temporary address, the interface's address and the file name written in.
    void CheckBootReply(const Datagram& request, const BootpSocket& interfaceAddress,
                        std::span<const uint8_t> reply, uint32_t address, uint16_t port) {
        Check(IsBootRequest(request));
        Check(address == 0xFFFFFFFF && port == 68 && reply.size() == 300 && reply[0] == 2);
        Check(AddressAt(&reply[16]) == kTemporaryAddress);
        Check(AddressAt(&reply[20]) == interfaceAddress.address);
        Check(std::memcmp(&reply[108], kFileName, sizeof kFileName) == 0);
        for (size_t i = 1; i < 300; ++i) {
            const bool written = (i >= 16 && i < 24) || (i >= 108 && i < 108 + sizeof kFileName);
            Check(written || reply[i] == request.bytes[i]);
        }
    }

    // Each block holds the image's bytes at its place (none for the block after the image)
    // and goes to the temporary address's port 13633.
    void CheckDataBlock(std::span<const uint8_t> data, uint32_t address, uint16_t port) {
        Check(address == kTemporaryAddress && port == 13633 && data.size() >= 4);
        const int block = data[2] << 8 | data[3];
        Check(data[0] == 0 && data[1] == 3 && block >= 1);
        const size_t offset = static_cast<size_t>(block - 1) * 512;
        Check(offset <= image_.size());
        const size_t length = std::min<size_t>(512, image_.size() - offset);
        Check(data.size() == 4 + length &&
              std::equal(data.begin() + 4, data.end(), image_.begin() + offset));
        sent_.push_back(block);
    }

    bool runEnded_ = false;
    const Bytes& image_;
    const uint8_t failures_;
    const bool sharedDevice_;
    const std::chrono::milliseconds interval_;
    std::set<int> open_;
    std::set<int> watched_;
    std::map<int, BootpSocket> bootp_;  // by handle
    std::map<int, uint32_t> tftp_;      // TFTP socket handle to the address it is bound to
    std::map<int, std::deque<Datagram>> queues_;
    // This event's: the sockets read, the datagram each took, the BOOTP sockets that
    // answered, the DATA blocks sent, and whether a TFTP socket failed to open.
    std::set<int> polled_;
    std::map<int, Datagram> taken_;
    std::set<int> answered_;
    std::vector<int> sent_;
    bool endsNow_ = false;       // the final empty block's wait ends with this event
    bool transferOpen_ = false;  // the transfer's socket was open as the event began
    // The transfer as the server must see it: the socket the read request came to (-1: none),
    // the block awaited (0 before the read request), how often it went and when the last
    // block went (none in this transfer yet).
    int transferSocket_ = -1;
    // The boot loader served, once one is: by the bridge chosen, or the first answered.
    const std::optional<Bytes> chosen_;
    std::optional<Bytes> served_;
    // "Done" is shown, and the final empty block (block_) waits for its ACK.
    bool finalAck_ = false;
    int block_ = 0;
    size_t sends_ = 0;
    std::optional<Clock::time_point> lastSend_;
    Clock::time_point now_ = Clock::time_point() + std::chrono::hours(1);
};

// The boot loader's request as it asks, from 0.0.0.0.
Datagram MakeBootRequest() {
    return {BootRequestBytes(), 300, 0};
}

// A datagram shaped by the input: a boot request, the read request, an ACK, or raw bytes,
// then up to three bytes changed; its sender 0.0.0.0, the temporary address or another.
Datagram MakeDatagram(Input& in) {
    const uint8_t senderChoice = in.Byte() % 3;
    const uint32_t sender = senderChoice == 0   ? 0
                            : senderChoice == 1 ? kTemporaryAddress
                                                : kOtherSender;
    Bytes bytes;
    switch (in.Byte() % 5) {
        case 0:
            bytes = MakeBootRequest().bytes;
            break;
        case 1:
            bytes.assign(kReadRequest, kReadRequest + sizeof kReadRequest);
            break;
        case 2: {
            const uint16_t block = in.Word();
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
    for (int changes = in.Byte() % 4; changes > 0; --changes) {
        const size_t at = in.Word();
        const uint8_t value = in.Byte();
        if (at < bytes.size()) bytes[at] = value;
    }
    const auto length = static_cast<long>(bytes.size());
    return {std::move(bytes), length, sender};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Images images;
    static constexpr std::chrono::milliseconds kIntervals[] = {
        std::chrono::milliseconds(0), std::chrono::milliseconds(30), std::chrono::milliseconds(100),
        std::chrono::milliseconds(700)};
    Input in(data, size);
    const uint8_t setUp = in.Byte();
    const size_t image = setUp % images.files.size();
    const size_t interfaceCount = (setUp >> 2) % (std::size(kInterfaces) + 1);
    const bool sharedDevice = setUp & 0x10;
    const auto interval = kIntervals[(setUp >> 5) % std::size(kIntervals)];
    // The bridge chosen is the boot loader whose requests MakeDatagram makes, unless the
    // input changes their hardware address.
    const bool bridgeChosen = setUp & 0x80;
    const Datagram standard = MakeBootRequest();
    const std::optional<uint64_t> chosenMac =
        bridgeChosen
            ? std::optional(orvanel::HardwareAddressOf(std::span<const uint8_t, kBootpPacketSize>(
                  standard.bytes.data(), kBootpPacketSize)))
            : std::nullopt;
    PlayedSockets sockets(images.contents[image], in.Byte(), sharedDevice, interval,
                          bridgeChosen ? std::optional(HardwareAddressOf(standard)) : std::nullopt);
    RecordingView view;
    BootLoaderServer server(sockets, view, sockets);
    server.SetBlockInterval(interval);
    const std::span<const uint32_t> interfaces(kInterfaces, interfaceCount);

    auto start = [&] {
        Check(server.StartServer(images.files[image], kTemporaryAddress, interfaces, chosenMac) ==
              0);
        sockets.CheckStarted(server, interfaceCount, view);
    };
    start();
    for (int steps = 0; !in.empty() && steps < 4096; ++steps) {
        const uint8_t step = in.Byte();
        switch (step & 7) {
            case 0:  // a datagram arriving on an interface for port 67
                sockets.Arrive(kInterfaces[(step >> 3) % std::size(kInterfaces)], false,
                               MakeDatagram(in));
                break;
            case 1:  // a datagram for port 69 at an interface's address
                sockets.Arrive(kInterfaces[(step >> 3) % std::size(kInterfaces)], true,
                               MakeDatagram(in));
                break;
            case 2:  // the window's loop finds a watched socket readable
                sockets.Readable(server, view, step >> 3);
                break;
            case 3:  // a tick, up to 6.4 s after the event before
                sockets.Tick(server, view, std::chrono::milliseconds(25) * in.Byte());
                break;
            case 4:  // Abort, or Close
                server.StopServer();
                server.SetState(Idle);
                sockets.CheckStopped(server);
                break;
            case 5:  // Load
                if (server.state() == Idle || server.state() == Done) start();
                break;
            case 6:  // the window shown or hidden
                server.ForgetBootLoaderSocket();
                break;
            case 7:  // several ticks of the 20 ms timer
                for (int ticks = 1 + (step >> 3); ticks > 0; --ticks)
                    sockets.Tick(server, view, std::chrono::milliseconds(20));
                break;
        }
    }
    sockets.EndRun();
    return 0;
}
