#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace orvanel::bridgesim {

// How the simulated boot loader runs and how it misbehaves.
struct BootLoaderOptions {
    std::string device;                        // an interface without any address
    std::string image;                         // the file that the server is expected to serve
    std::optional<uint64_t> mac;               // the device's own when absent
    std::optional<uint16_t> dropAck;           // this block's ACK is never sent
    std::optional<uint16_t> repeatAck;         // this block's ACK is sent twice
    std::optional<uint16_t> dropBlock;         // this DATA block is lost the first time it comes
    unsigned dropOffers = 0;                   // the first replies to its request are lost
    std::chrono::milliseconds timeout{30000};  // for the whole exchange

    // The faults of a real link and a real boot loader.
    unsigned lossPercent = 0;            // of the DATA blocks received and, apart, of the ACKs sent
    uint32_t seed = 1;                   // chooses which packets the loss takes
    std::chrono::milliseconds delay{0};  // before each ACK
    std::optional<uint16_t> restartAfter;  // once: a new read request instead of its ACK
};

// Reads one --boot-loader argument: comma-separated key=value items. Throws
// std::invalid_argument naming the item at fault.
BootLoaderOptions ParseBootLoaderOptions(const std::string& argument);

}  // namespace orvanel::bridgesim
