// The boot loader server walking through whole transfers on sockets that the input plays:
// datagrams of any shape from any sender on any of its sockets, receive errors, ticks, Abort,
// Load again and the window's show/hide, in any order. Every datagram the server sends is
// checked byte for byte against what it was answering, and each tick must move the state
// exactly as the datagrams it took call for.
//
// The input is two bytes for the set-up, then a sequence of steps, each led by a byte whose
// low three bits name it (see the switch below). The set-up may put two of the interface
// addresses on one device, whose one BOOTP socket then answers for both.
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "loader/BootLoaderServer.h"
#include "FuzzInput.h"
#include "platform/Ipv4.h"
#include "loader/ServerSockets.h"
#include "support/TemporaryFolder.h"

namespace {

using namespace orvanel;
using fuzz::Check;
using fuzz::Input;
using Bytes = std::vector<uint8_t>;

const uint32_t kTemporaryAddress = *platform::ParseIpv4("198.51.100.50");
const uint32_t kOtherSender = *platform::ParseIpv4("198.51.100.77");
const uint32_t kInterfaces[] = {*platform::ParseIpv4("198.51.100.1"),
                                *platform::ParseIpv4("203.0.113.1"),
                                *platform::ParseIpv4("203.0.113.129")};
constexpr size_t kBufferSize = 2048;
constexpr char kServerName[] = "stellaris";                 // with its zero byte
constexpr char kReadRequest[] = "\0\1firmware.bin\0octet";  // and the literal's zero
constexpr char kFileName[] = "firmware.bin";                // with its zero byte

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

struct Datagram {
    Bytes bytes;
    long length;  // as the socket reports it; -1 for a receive error
    uint32_t sender;
};

bool IsBootRequest(const Datagram& d) {
    return d.sender == 0 && d.length == 300 && d.bytes[0] == 1 &&
           std::memcmp(&d.bytes[44], kServerName, sizeof kServerName) == 0;
}
bool IsReadRequest(const Datagram& d) {
    return d.sender == kTemporaryAddress && d.length == sizeof kReadRequest &&
           std::memcmp(d.bytes.data(), kReadRequest, sizeof kReadRequest) == 0;
}
bool IsAckOf(const Datagram& d, int block) {
    return d.sender == kTemporaryAddress && d.length == 4 && d.bytes[0] == 0 && d.bytes[1] == 4 &&
           (d.bytes[2] << 8 | d.bytes[3]) == block;
}
uint32_t AddressAt(const uint8_t* at) {
    uint32_t address;
    std::memcpy(&address, at, sizeof address);
    return address;
}

// Keeps the status text shown last.
class RecordingView : public LoaderView {
public:
    void ShowStatus(const std::string& text) override { status = text; }
    void SetProgressRange(int32_t) override {}
    void SetProgressPosition(int32_t) override {}
    void SetLoadCaption(const std::string&) override {}

    std::string status;
};

ptrdiff_t IndexOf(uint32_t interfaceAddress) {
    const auto index = std::find(std::begin(kInterfaces), std::end(kInterfaces), interfaceAddress) -
                       std::begin(kInterfaces);
    Check(index < std::ssize(kInterfaces));
    return index;
}

// Sockets as the system's would behave, with queues that the input fills. Handles are the
// lowest free numbers from 3 on, as descriptors are, so a handle used after its close shows.
// Every send is checked against the server's state and the datagram it answers; after each
// tick the answers sent and the new state are checked against what the tick took.
class PlayedSockets : public ServerSockets {
public:
    // failures, bit i: interface i's BOOTP socket cannot open; bit 3 + i: its TFTP socket
    // cannot. sharedDevice: the last two interfaces are on one device.
    PlayedSockets(const Bytes& image, uint8_t failures, bool sharedDevice)
        : image_(image), failures_(failures), sharedDevice_(sharedDevice) {}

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
    // Only for a boot request just taken by the socket opened with that address.
    int OpenTftpSocket(uint32_t interfaceAddress) override {
        Check(std::any_of(taken_.begin(), taken_.end(), [&](const auto& entry) {
            return bootp_.count(entry.first) && bootp_[entry.first].address == interfaceAddress &&
                   IsBootRequest(entry.second);
        }));
        Check(std::none_of(tftp_.begin(), tftp_.end(),
                           [&](const auto& entry) { return entry.second == interfaceAddress; }));
        if (failures_ & (8 << IndexOf(interfaceAddress))) {
            tftpFailed_ = true;
            return -EADDRINUSE;
        }
        const int handle = Open();
        tftp_[handle] = interfaceAddress;
        return handle;
    }

    Received Receive(int socket, std::span<uint8_t> buffer) override {
        Check(open_.count(socket) == 1 && buffer.size() == kBufferSize);
        Check(polled_.insert(socket).second);  // one receive per socket per tick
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
        Check(open_.count(socket) == 1 && taken_.count(socket) == 1);
        Check(answered_.insert(socket).second);  // one answer per datagram taken
        if (bootp_.count(socket))
            CheckBootReply(taken_[socket], bootp_[socket], datagram, address, port);
        else
            CheckDataBlock(taken_[socket], datagram, address, port);
        return static_cast<long>(datagram.size());
    }

    void Close(int socket) override {
        Check(open_.erase(socket) == 1);
        bootp_.erase(socket);
        tftp_.erase(socket);
        queues_.erase(socket);
    }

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

    // One tick of the server, checked: every boot request taken in WaitingForBridge is
    // answered, the read request in WaitingForRrq and the ACK of the block last sent in
    // Loading are answered with the next block, and the state moves exactly as they say.
    void Tick(BootLoaderServer& server, const RecordingView& view) {
        const LoaderState before = tickState_ = server.state();
        const int lastBlockBefore = lastBlock_;
        polled_.clear();
        taken_.clear();
        answered_.clear();
        tftpFailed_ = false;
        const std::string statusBefore = view.status;
        server.OnTick();

        size_t requests = 0;
        bool readRequest = false;
        bool ack = false;
        for (const auto& [handle, datagram] : taken_) {
            requests += IsBootRequest(datagram);
            readRequest |= IsReadRequest(datagram);
            ack |= IsAckOf(datagram, lastBlockBefore);
        }
        LoaderState expected = before;
        size_t replies = 0;
        size_t blocks = 0;
        switch (before) {
            case Idle:
            case Done:
                Check(polled_.empty());
                break;
            case WaitingForBridge:
                replies = requests;
                if (requests > 0) expected = WaitingForRrq;
                break;
            case WaitingForRrq:
            case Loading:
                blocks = (before == WaitingForRrq ? readRequest : ack) ? 1 : 0;
                if (blocks == 1) expected = lastBlock_ == BlockCount() ? LastBlockSent : Loading;
                break;
            case LastBlockSent:
                if (ack) expected = Done;
                break;
        }
        Check(server.state() == expected && answered_.size() == replies + blocks);
        if (expected == Done) Check(open_.empty());
        // The transfer is served by the one TFTP socket that the read request came to.
        if (expected == Loading || expected == LastBlockSent) Check(tftp_.size() <= 1);
        // A TFTP socket that could not be opened is named instead of the wait for the RRQ.
        if (replies > 0)
            Check(view.status == (tftpFailed_ ? "Port 69 in use" : "Waiting for RRQ..."));
        else if (expected == before && blocks == 0)
            Check(view.status == statusBefore);
        taken_.clear();  // nothing is answered between ticks
    }

    // One BOOTP socket per device that any of its addresses could open.
    void CheckStarted(const BootLoaderServer& server, size_t interfaces) {
        std::set<int> devices;
        for (size_t i = 0; i < interfaces; ++i)
            if (!(failures_ & (1 << i)) || devices.count(DeviceOf(static_cast<ptrdiff_t>(i))))
                devices.insert(DeviceOf(static_cast<ptrdiff_t>(i)));
        Check(server.state() == WaitingForBridge && open_.size() == bootp_.size() &&
              bootp_.size() == devices.size());
        lastBlock_ = 0;
    }
    void CheckStopped(const BootLoaderServer& server) const {
        Check(server.state() == Idle && open_.empty());
    }

private:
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

    // A request is answered on its interface: the request itself, 300 bytes, with op 2, the
    // temporary address, the interface's address and the file name written in.
    void CheckBootReply(const Datagram& request, const BootpSocket& interfaceAddress,
                        std::span<const uint8_t> reply, uint32_t address, uint16_t port) {
        Check(tickState_ == WaitingForBridge && IsBootRequest(request));
        Check(address == 0xFFFFFFFF && port == 68 && reply.size() == 300 && reply[0] == 2);
        Check(AddressAt(&reply[16]) == kTemporaryAddress);
        Check(AddressAt(&reply[20]) == interfaceAddress.address);
        Check(std::memcmp(&reply[108], kFileName, sizeof kFileName) == 0);
        for (size_t i = 1; i < 300; ++i) {
            const bool written = (i >= 16 && i < 24) || (i >= 108 && i < 108 + sizeof kFileName);
            Check(written || reply[i] == request.bytes[i]);
        }
    }

    // Block 1 answers the read request, block n + 1 the ACK of block n; each holds the
    // image's bytes at its place and goes to the temporary address's port 13633.
    void CheckDataBlock(const Datagram& answered, std::span<const uint8_t> data, uint32_t address,
                        uint16_t port) {
        const bool afterRequest = tickState_ == WaitingForRrq && IsReadRequest(answered);
        const bool afterAck = tickState_ == Loading && IsAckOf(answered, lastBlock_);
        Check(afterRequest || afterAck);
        Check(address == kTemporaryAddress && port == 13633 && data.size() >= 4);
        const int block = data[2] << 8 | data[3];
        Check(data[0] == 0 && data[1] == 3 && block == (afterRequest ? 1 : lastBlock_ + 1));
        Check(block <= BlockCount());
        const size_t offset = static_cast<size_t>(block - 1) * 512;
        const size_t length = std::min<size_t>(512, image_.size() - offset);
        Check(data.size() == 4 + length &&
              std::equal(data.begin() + 4, data.end(), image_.begin() + offset));
        lastBlock_ = block;
    }

    const Bytes& image_;
    const uint8_t failures_;
    const bool sharedDevice_;
    std::set<int> open_;
    std::map<int, BootpSocket> bootp_;  // by handle
    std::map<int, uint32_t> tftp_;      // TFTP socket handle to the address it is bound to
    std::map<int, std::deque<Datagram>> queues_;
    // This tick's: the state it started in, the sockets polled, the datagram each took, the sockets
    // that answered.
    LoaderState tickState_ = Idle;
    std::set<int> polled_;
    std::map<int, Datagram> taken_;
    std::set<int> answered_;
    bool tftpFailed_ = false;  // this tick
    int lastBlock_ = 0;        // the DATA block last sent in this transfer
};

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
            bytes.assign(300, 0);
            for (size_t i = 0; i < 300; ++i) bytes[i] = static_cast<uint8_t>(i * 13 + 5);
            bytes[0] = 1;
            std::fill(bytes.begin() + 44, bytes.begin() + 108, 0);
            std::copy(kServerName, kServerName + sizeof kServerName, bytes.begin() + 44);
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
    Input in(data, size);
    const uint8_t setUp = in.Byte();
    const size_t image = setUp % images.files.size();
    const size_t interfaceCount = (setUp >> 2) % (std::size(kInterfaces) + 1);
    const bool sharedDevice = setUp & 0x10;
    PlayedSockets sockets(images.contents[image], in.Byte(), sharedDevice);
    RecordingView view;
    BootLoaderServer server(sockets, view);
    const std::span<const uint32_t> interfaces(kInterfaces, interfaceCount);

    auto start = [&] {
        Check(server.StartServer(images.files[image], kTemporaryAddress, interfaces) == 0);
        sockets.CheckStarted(server, interfaceCount);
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
            case 2:
            case 3:  // a tick of the loader window's timer
                sockets.Tick(server, view);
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
            case 7:  // several ticks with nothing arriving in between
                for (int ticks = 1 + (step >> 3); ticks > 0; --ticks) sockets.Tick(server, view);
                break;
        }
    }
    return 0;
}
