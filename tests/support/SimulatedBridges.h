#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/SpawnedProcess.h"

namespace orvanel::test {

// Simulated bridges in one host of the network, each given as its "--bridge" items and sending
// a heartbeat every 100 ms; returns once every bridge is ready. The test binary names the
// simulator's path as BRIDGE_SIMULATOR.
inline std::unique_ptr<SpawnedProcess> StartBridges(const NetNamespace& host,
                                                    const std::vector<std::string>& bridges) {
    std::vector<std::string> command = {BRIDGE_SIMULATOR};
    for (const auto& bridge : bridges) {
        command.push_back("--bridge");
        command.push_back(bridge + ",period=100");
    }
    auto simulator = std::make_unique<SpawnedProcess>(host, command);
    for (size_t i = 0; i < bridges.size(); ++i)
        if (simulator->WaitForLine("ready").empty())
            throw std::runtime_error("the bridges did not start");
    return simulator;
}

}  // namespace orvanel::test
