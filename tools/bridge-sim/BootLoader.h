#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "BootLoaderOptions.h"
#include "BootSockets.h"
#include "BootpPacket.h"
#include "Descriptor.h"
#include "SeededLoss.h"
#include "TftpPacket.h"

namespace orvanel::bridgesim {

// The Ethernet boot loader of a bridge restarted with its button held: with no address of
// its own it asks for one with BOOTP, reads "firmware.bin" with TFTP from the server that
// answered, and compares what it got with the image the server should hold. Each step is
// logged as "boot MAC ...".
class BootLoader {
public:
    // stop: readable when the run must end at once.
    BootLoader(const BootLoaderOptions& options, const Descriptor& stop)
        : options_(options), stop_(stop), loss_(options.lossPercent, options.seed) {}

    // Runs the whole exchange within the options' time-out. True when the image arrived
    // whole and matched; every other ending is logged as a mismatch or a failure.
    bool Run();

private:
    using Clock = std::chrono::steady_clock;

    struct ReceivedBlock {
        DataBlock block;
        uint32_t address;  // where it came from, and so where its ACK goes
        uint16_t port;
    };

    BootOffer AskForAddress();
    std::vector<uint8_t> ReadFirmware(const BootOffer& offer);
    ReceivedBlock RequestFirmware(const Descriptor& socket, uint32_t server);
    void Acknowledge(const Descriptor& socket, const ReceivedBlock& received);
    bool Compare(const std::vector<uint8_t>& firmware, const std::vector<uint8_t>& image);

    std::optional<ReceivedBlock> NextBlock(const Descriptor& socket, Clock::time_point until);
    std::optional<Datagram> Receive(const Descriptor& socket, Clock::time_point until);
    void Pause(Clock::duration duration);
    bool WaitUntil(Clock::time_point until, const Descriptor* socket);
    void Log(const std::string& event) const;

    BootLoaderOptions options_;
    const Descriptor& stop_;
    SeededLoss loss_;
    uint64_t mac_ = 0;
    unsigned offersDropped_ = 0;
    bool blockDropped_ = false;
    Clock::time_point deadline_;
};

}  // namespace orvanel::bridgesim
