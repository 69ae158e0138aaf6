#pragma once

// What the tests of orvanelctl share: a PC in a test network with simulated bridges, a
// settings folder of its own, and runs of the built program there.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/NetLab.h"
#include "support/SimulatedBridges.h"
#include "support/SpawnedProcess.h"

namespace orvanel::test {

// The bridges most tests hear: one of each protocol on the PC's first link.
inline const std::string kMacA = "00-50-C2-00-00-21";  // protocol 2.00, bus 5, 250 kbit/s
inline const std::string kMacB = "00-50-C2-00-00-22";  // protocol 1.00, bus 3, 125 kbit/s
inline const std::string kBridgeA = "mac=" + kMacA +
                                    ",address=198.51.100.3,bitrate=250,bus=0x0056656CFDD60005,"
                                    "version=103,build=815,static=198.51.100.50,switch=1";
inline const std::string kBridgeB =
    "mac=" + kMacB + ",address=198.51.100.4,bitrate=125,bus=0x0056656C6D6F7263";
constexpr uint64_t kBusIdA = 0x0056656CFDD60005;
constexpr uint64_t kBusIdB = 0x0056656C6D6F7263;

// How one run of orvanelctl ended.
struct CliRun {
    std::optional<int> status;        // nothing when it did not end in time
    std::vector<std::string> lines;   // standard output
    std::vector<std::string> errors;  // standard error
    // Standard output read as one JSON document.
    nlohmann::json Json() const;
};

// The PC has two links: 198.51.100.1/24 (device va0) to the bridges' host (198.51.100.2 to
// .9), and 203.0.113.1/25 (va1) to a second host (203.0.113.2), plus an interface that is
// down (vdown, 203.0.113.129/25).
class CliLab : public testing::Test {
protected:
    CliLab();
    ~CliLab() override;

    void StartBridges(const std::vector<std::string>& bridges) {
        simulator = test::StartBridges(bridgesHost, bridges);
    }
    // orvanelctl started on a host (the PC unless given); its standard error goes to a file
    // that Finish reads.
    std::unique_ptr<SpawnedProcess> Spawn(const std::vector<std::string>& arguments);
    std::unique_ptr<SpawnedProcess> Spawn(const std::vector<std::string>& arguments,
                                          const NetNamespace& host);
    // Reads what the program prints until it ends.
    CliRun Finish(SpawnedProcess& program);
    // Runs orvanelctl on the PC to its end.
    CliRun Run(const std::vector<std::string>& arguments);
    // Runs a shell command line on the PC, with orvanelctl on the PATH.
    CliRun RunShell(const std::string& commandLine);
    std::string SettingsPath() const { return folder + "/Velmora/Orvanel.reg"; }

    NetLab lab;
    NetNamespace& pc = lab.AddHost();
    NetNamespace& bridgesHost = lab.AddHost();
    NetNamespace& otherHost = lab.AddHost();
    std::string folder;
    std::unique_ptr<SpawnedProcess> simulator;

private:
    std::unique_ptr<SpawnedProcess> SpawnCommand(const std::vector<std::string>& command,
                                                 const NetNamespace& host);
    std::string ErrorsPath() const { return folder + "/errors"; }
};

}  // namespace orvanel::test
