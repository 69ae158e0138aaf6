#pragma once

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/SpawnedProcess.h"

namespace orvanel::test {

// The bridge simulator in one host of the network, with these arguments (--bridge and --bench
// as wanted); returns once the given number of bridges is ready. The test binary names the
// simulator's path as BRIDGE_SIMULATOR.
inline std::unique_ptr<SpawnedProcess> StartSimulator(const NetNamespace& host,
                                                      const std::vector<std::string>& arguments,
                                                      size_t bridges) {
    std::vector<std::string> command = {BRIDGE_SIMULATOR};
    command.insert(command.end(), arguments.begin(), arguments.end());
    auto simulator = std::make_unique<SpawnedProcess>(host, command);
    for (size_t i = 0; i < bridges; ++i)
        if (simulator->WaitForLine("ready").empty())
            throw std::runtime_error("the bridges did not start");
    return simulator;
}

// Simulated bridges in one host of the network, each given as its "--bridge" items and sending
// a heartbeat every 100 ms; returns once every bridge is ready.
inline std::unique_ptr<SpawnedProcess> StartBridges(const NetNamespace& host,
                                                    const std::vector<std::string>& bridges) {
    std::vector<std::string> arguments;
    for (const auto& bridge : bridges) {
        arguments.push_back("--bridge");
        arguments.push_back(bridge + ",period=100");
    }
    return StartSimulator(host, arguments, bridges.size());
}

// The MAC of the simulator's bench bridge k, counted from 1 over all its --bench options.
inline std::string BenchMac(size_t k) {
    char text[18];
    std::snprintf(text, sizeof text, "02-56-4C-BE-%02X-%02X", static_cast<unsigned>(k >> 8 & 0xFF),
                  static_cast<unsigned>(k & 0xFF));
    return text;
}

}  // namespace orvanel::test
