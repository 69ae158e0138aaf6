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
    std::chrono::milliseconds timeout{30000};  // for the whole exchange
};

// Reads one --boot-loader argument: comma-separated key=value items. Throws
// std::invalid_argument naming the item at fault.
BootLoaderOptions ParseBootLoaderOptions(const std::string& argument);

}  // namespace orvanel::bridgesim
