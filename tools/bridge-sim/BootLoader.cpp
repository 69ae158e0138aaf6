#include "BootLoader.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <stdexcept>
#include <utility>

#include "BootAddress.h"
#include "BroadcastFrame.h"
#include "bridges/BridgeProtocol.h"
#include "EventLog.h"
#include "platform/Files.h"
#include "platform/Ipv4.h"
#include "MacAddress.h"

namespace orvanel::bridgesim {

namespace {

constexpr auto kBootpResend = std::chrono::milliseconds(500);
constexpr auto kReadRequestResend = std::chrono::seconds(1);

std::vector<uint8_t> ReadImage(const std::string& path) {
    const std::optional<std::string> content = platform::ReadWholeFile(path);
    if (!content) throw std::runtime_error("cannot read " + path);
    return {content->begin(), content->end()};
}

}  // namespace

bool BootLoader::Run() {
    deadline_ = Clock::now() + options_.timeout;
    try {
        mac_ = options_.mac ? *options_.mac : DeviceMac(options_.device);
        const std::vector<uint8_t> image = ReadImage(options_.image);
        const BootOffer offer = AskForAddress();
        const BootAddress address(options_.device, offer);
        return Compare(ReadFirmware(offer), image);
    } catch (const std::runtime_error& error) {
        Log(std::string("failed ") + error.what());
        return false;
    }
}

// The request goes from 0.0.0.0 and the boot loader's MAC to the broadcast addresses, again
// every half second until a reply to it comes.
BootOffer BootLoader::AskForAddress() {
    const Descriptor replies = OpenBootpSocket(options_.device);
    const Descriptor frames = OpenFrameSocket(options_.device);
    const uint32_t xid = std::random_device()();
    const std::vector<uint8_t> request = EncodeBroadcastFrame(
        mac_, kBootpClientPort, kBootpServerPort, EncodeBootRequest(xid, mac_));
    for (bool first = true;; first = false) {
        SendFrame(frames, request);
        if (first) Log("request");
        const Clock::time_point resend = Clock::now() + kBootpResend;
        while (const std::optional<Datagram> datagram = Receive(replies, resend)) {
            if (const auto offer = DecodeBootReply(datagram->bytes, xid, mac_)) {
                if (offersDropped_ < options_.dropOffers) {
                    ++offersDropped_;
                    Log("dropped offer");
                    continue;
                }
                Log("offer " + platform::FormatIpv4(offer->yourAddress) + " from " +
                    platform::FormatIpv4(offer->serverAddress));
                return *offer;
            }
        }
    }
}

// Each new block is appended and acknowledged; a repeated one is acknowledged again and not
// taken twice. As in any TFTP read, only a block shorter than 512 bytes ends it: after a file
// whose length is a multiple of 512 the server must send an empty block.
std::vector<uint8_t> BootLoader::ReadFirmware(const BootOffer& offer) {
    const Descriptor socket = OpenTftpSocket(options_.device, offer.yourAddress);
    ReceivedBlock received = RequestFirmware(socket, offer.serverAddress);
    std::vector<uint8_t> firmware;
    uint16_t lastBlock = 0;
    bool restarted = false;
    for (;;) {
        const DataBlock& block = received.block;
        if (block.number == static_cast<uint16_t>(lastBlock + 1)) {
            lastBlock = block.number;
            Log("block " + std::to_string(block.number));
            if (options_.restartAfter == block.number && !std::exchange(restarted, true)) {
                // As a boot loader restarted mid-way: all it had is gone, it asks anew.
                Log("restart");
                firmware.clear();
                lastBlock = 0;
                received = RequestFirmware(socket, offer.serverAddress);
                continue;
            }
            firmware.insert(firmware.end(), block.bytes.begin(), block.bytes.end());
            Acknowledge(socket, received);
            if (block.bytes.size() < kTftpBlockSize) return firmware;
        } else if (lastBlock != 0 && block.number == lastBlock) {
            Acknowledge(socket, received);
        } else {
            throw std::runtime_error("block " + std::to_string(block.number) + " out of order");
        }
        // The deadline ends the wait, so there is always a block here.
        received = *NextBlock(socket, deadline_);
    }
}

// The read request goes again every second until block 1 comes; a block left over from an
// earlier read is passed over.
BootLoader::ReceivedBlock BootLoader::RequestFirmware(const Descriptor& socket, uint32_t server) {
    for (bool first = true;; first = false) {
        SendDatagram(socket, EncodeReadRequest(), server, kTftpServerPort);
        if (first) Log("rrq");
        const Clock::time_point resend = Clock::now() + kReadRequestResend;
        while (std::optional<ReceivedBlock> received = NextBlock(socket, resend))
            if (received->block.number == 1) return *received;
    }
}

// The ACK goes to where the block came from: a server may send its blocks from a port of the
// transfer's own.
void BootLoader::Acknowledge(const Descriptor& socket, const ReceivedBlock& received) {
    const uint16_t block = received.block.number;
    if (options_.delay.count() > 0) Pause(options_.delay);
    if (options_.dropAck == block || loss_.Drops(SeededLoss::Kind::Ack, block))
        return Log("dropped ack " + std::to_string(block));
    const int copies = options_.repeatAck == block ? 2 : 1;
    for (int i = 0; i < copies; ++i)
        SendDatagram(socket, EncodeAck(block), received.address, received.port);
}

bool BootLoader::Compare(const std::vector<uint8_t>& firmware, const std::vector<uint8_t>& image) {
    if (firmware == image) {
        Log("done " + std::to_string(firmware.size()) + " bytes");
        return true;
    }
    // Where one ends early, that is where they differ.
    const auto differs =
        std::mismatch(firmware.begin(), firmware.end(), image.begin(), image.end()).first;
    Log("mismatch at " + std::to_string(differs - firmware.begin()));
    return false;
}

// Passes over every datagram that is not a DATA packet, and over the blocks that the loss
// takes on their way in.
std::optional<BootLoader::ReceivedBlock> BootLoader::NextBlock(const Descriptor& socket,
                                                               Clock::time_point until) {
    while (std::optional<Datagram> datagram = Receive(socket, until)) {
        std::optional<DataBlock> block = DecodeData(datagram->bytes);
        if (!block) continue;
        const bool dropped = options_.dropBlock == block->number && !std::exchange(blockDropped_, true);
        if (dropped || loss_.Drops(SeededLoss::Kind::Data, block->number)) {
            Log("dropped block " + std::to_string(block->number));
            continue;
        }
        return ReceivedBlock{std::move(*block), datagram->address, datagram->port};
    }
    return std::nullopt;
}

// The next datagram, or nothing once `until` has passed.
std::optional<Datagram> BootLoader::Receive(const Descriptor& socket, Clock::time_point until) {
    while (WaitUntil(until, &socket))
        if (std::optional<Datagram> datagram = ReceiveDatagram(socket)) return datagram;
    return std::nullopt;
}

// Waits without reading, as a slow boot loader does.
void BootLoader::Pause(Clock::duration duration) {
    WaitUntil(Clock::now() + duration, nullptr);
}

// True once the socket, if any, is readable; false once `until` has passed. Throws when the
// whole exchange's time has run out or the stop signal has come.
bool BootLoader::WaitUntil(Clock::time_point until, const Descriptor* socket) {
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (now >= deadline_) throw std::runtime_error("timeout");
        if (now >= until) return false;
        const auto wait =
            std::chrono::ceil<std::chrono::milliseconds>(std::min(until, deadline_) - now);
        pollfd fds[] = {{stop_.get(), POLLIN, 0}, {socket ? socket->get() : -1, POLLIN, 0}};
        if (poll(fds, 2, static_cast<int>(wait.count())) < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
        }
        if (fds[0].revents != 0) throw std::runtime_error("stopped");
        if (fds[1].revents != 0) return true;
    }
}

void BootLoader::Log(const std::string& event) const {
    LogLine("boot " + FormatMac(mac_) + " " + event);
}

}  // namespace orvanel::bridgesim
