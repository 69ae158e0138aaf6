#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/LoggedStores.h"
#include "support/NetLab.h"
#include "support/SimulatedBridges.h"
#include "support/SpawnedProcess.h"
#include "support/TemporaryFolder.h"

// orvanelctl apply on a bench of 32 simulated bridges whose file asks nothing new of them,
// from its start to its exit, on a PC of a private network. The file gives each bridge's
// protocol, bus and bit rate, which its heartbeats tell, and, with the argument 1, its static
// address too, which apply asks from each bridge in turn. Each iteration starts the built
// program afresh; an iteration that does not end with every bridge unchanged stops the run,
// and so does any store found in the bridges' log after it (stores must stay 0).

namespace orvanel {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kBridges = 32;

std::string Mac(int i) {
    char text[18];
    std::snprintf(text, sizeof text, "00-50-C2-00-01-%02X", i);
    return text;
}

std::string Address(int i) {
    return "198.51.100." + std::to_string(3 + i);
}

std::string StaticAddress(int i) {
    return "198.51.100." + std::to_string(100 + i);
}

// Bridge i: protocol 2.00 on bus i, 250 kbit/s, its static address on.
std::string Bridge(int i) {
    char busId[19];
    std::snprintf(busId, sizeof busId, "0x0056656CFDD6%04X", i);
    return "mac=" + Mac(i) + ",address=" + Address(i) + ",bitrate=250,bus=" + busId +
           ",static=" + StaticAddress(i) + ",switch=1";
}

std::string BenchFile(bool withStaticAddress) {
    std::string text = "[\n";
    for (int i = 0; i < kBridges; ++i) {
        text += std::string(i ? ",\n" : "") + R"(  {"mac": ")" + Mac(i) +
                R"(", "protocol": "2.00", "bus": )" + std::to_string(i) + R"(, "bitRate": 250)";
        if (withStaticAddress)
            text += R"(, "staticIp": ")" + StaticAddress(i) + R"(", "staticIpEnabled": true)";
        text += "}";
    }
    return text + "\n]\n";
}

void BM_ApplyNothingToChange(benchmark::State& state) {
    const bool withStaticAddress = state.range(0) != 0;
    test::NetLab lab;
    test::NetNamespace& pc = lab.AddHost();
    test::NetNamespace& bridgesHost = lab.AddHost();
    lab.Link(pc, "198.51.100.1/24", bridgesHost, "198.51.100.2/24");
    std::vector<std::string> bridges;
    for (int i = 0; i < kBridges; ++i) {
        bridgesHost.Ip("addr add " + Address(i) + "/24 dev vb0");
        bridges.push_back(Bridge(i));
    }
    lab.WaitForCarriers();
    const auto simulator = test::StartBridges(bridgesHost, bridges);
    test::TemporaryFolder folder;
    const std::string file = folder.path() + "/bench.json";
    std::ofstream(file) << BenchFile(withStaticAddress);
    const std::string unchanged = std::to_string(kBridges) +
                                  " bridges: " + std::to_string(kBridges) +
                                  " unchanged, 0 changed, 0 failed";

    double worst = 0, total = 0;
    size_t stores = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        test::SpawnedProcess apply(
            pc, {"env", "XDG_CONFIG_HOME=" + folder.path(), ORVANELCTL, "apply", file});
        apply.ReadToEnd(30s);
        const auto status = apply.WaitForExit(5s);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (status != 0 || apply.lines().empty() || apply.lines().back() != unchanged) {
            state.SkipWithError("orvanelctl apply did not find every bridge unchanged");
            break;
        }
        state.SetIterationTime(seconds);
        worst = std::max(worst, seconds);
        total += seconds;
        // Read after every run, so that the simulator never waits for room to log in.
        stores = test::LoggedStores(*simulator, kBridges);
        if (stores != 0) {
            state.SkipWithError("orvanelctl apply sent stores");
            break;
        }
    }
    state.counters["stores"] = static_cast<double>(stores);
    state.counters["mean_ms"] = total / static_cast<double>(state.iterations()) * 1000;
    state.counters["worst_ms"] = worst * 1000;
}
BENCHMARK(BM_ApplyNothingToChange)
    ->ArgName("static_address")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

}  // namespace
}  // namespace orvanel
