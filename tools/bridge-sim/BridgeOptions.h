#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "bridges/BridgeProtocol.h"

namespace orvanel::bridgesim {

// How one simulated bridge starts out and how it misbehaves. Addresses are IPv4 in network
// byte order.
struct BridgeOptions {
    uint64_t mac = 0;
    uint32_t address = 0;
    uint16_t bitrate = 500;  // kbit/s
    uint64_t busId = kProtocol1Bus0;
    uint16_t version = 103;  // hundredths
    // The version and build it answers with once its boot loader has read a whole image;
    // none keeps what it had.
    std::optional<uint16_t> upgradedVersion;
    uint32_t build = 1;
    std::optional<uint32_t> upgradedBuild;
    uint32_t staticAddress = 0;
    uint8_t staticSwitch = 0;
    std::chrono::milliseconds period{250};
    uint32_t traffic = 0;  // frames a second of its bus forwarded to the group; 0 for none

    bool silent = false;  // never answers queries
    std::chrono::milliseconds late{0};
    bool answerSecond = false;  // ignores the first query of each command code
    bool closeOnRequest = false;
    // Aborts the connection on a request (the PC gets a reset): never, on the first request
    // only, or on every one.
    enum class Reset { Never, Once, Always } reset = Reset::Never;

    // A Reset starts the boot loader inside this network namespace (a path such as
    // /proc/PID/fd/N) with these --boot-loader items; without one a Reset is only logged.
    std::string loaderNamespace;
    std::string loaderItems;
    // Its button is held while its power is cycled when the simulator gets SIGUSR2: its boot
    // loader starts as on a Reset, for firmware that does not restart on command.
    bool button = false;
};

// Reads one --bridge argument: comma-separated key=value items and bare flags. Throws
// std::invalid_argument naming the item at fault and the option that gave it.
BridgeOptions ParseBridgeOptions(const std::string& argument,
                                 const std::string& option = "--bridge");

}  // namespace orvanel::bridgesim
