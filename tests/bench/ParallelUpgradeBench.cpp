#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/NetLab.h"
#include "support/SimulatedBridges.h"
#include "support/SpawnedProcess.h"
#include "support/TemporaryFolder.h"

// orvanelctl upgrade on a bench of 32 simulated bridges whose boot loaders all run on one link,
// each losing 5 % of the DATA blocks it receives and 5 % of the ACKs it sends (each boot loader
// with a seed of its own): one bridge alone (each of the first eight in turn), the 32 one after
// another (--parallel 1) and the 32 at once (--parallel 32), in one run. Each iteration starts the
// bridges afresh (firmware 1.03, back as 1.04 once their boot loader has read the whole image) and
// times the built program from its start to its exit. An iteration counts only when every bridge
// was confirmed back with its new firmware and every boot loader ended its read with every byte
// matching; any other end stops the run.

namespace orvanel {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr size_t kBridges = 32;
constexpr size_t kImageSize = 262144;  // 512 blocks, and the empty block that ends them
constexpr auto kBound = 30min;

// The PC, the bridges' host and the boot loaders' host on one switch. The boot loaders' end
// has no address until each boot loader holds the one offered to it.
struct Bench {
    Bench() {
        const std::vector<std::string> ports = {
            lab.Link(pc, "198.51.100.1/24", sw, "").second,
            bridgesLink.second,
            bootLink.second,
        };
        lab.MakeSwitch(sw, ports);
        lab.WaitForCarriers();
    }

    // The bridges, from 198.51.100.10 on, their boot loaders on the boot loaders' host. Each
    // boot loader gives up after 5 minutes rather than its usual 30 s, which a read of 512
    // blocks through this loss may take. Their losses are seeded from 101 on: with seeds from 1
    // on, the 16th boot loader lost one block's exchange five times running (ACK, block,
    // block, ACK, block), and the server gave that bridge up at its bound as it must, which
    // stops the run (docs/bench-scale.md).
    std::unique_ptr<test::SpawnedProcess> StartBridges() {
        return test::StartSimulator(
            bridges,
            {"--bench",
             std::to_string(kBridges) + ",address=198.51.100.10/24,device=" + bridgesLink.first +
                 ",period=100,version=103,upgraded-version=104,loader=" + boot.path() + ":" +
                 bootLink.first + ",image=" + image + ",loss=5,seed=101,timeout=300000"},
            kBridges);
    }

    test::NetLab lab;
    test::NetNamespace& pc = lab.AddHost();
    test::NetNamespace& bridges = lab.AddHost();
    test::NetNamespace& boot = lab.AddHost();
    test::NetNamespace& sw = lab.AddHost();
    std::pair<std::string, std::string> bridgesLink = lab.Link(bridges, "198.51.100.2/24", sw, "");
    std::pair<std::string, std::string> bootLink = lab.Link(boot, "", sw, "");
    test::TemporaryFolder folder;
    const std::string image = folder.Write("firmware.kbf", [] {
        std::vector<uint8_t> bytes(kImageSize);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<uint8_t>(i * 131 + i / 512);
        return bytes;
    }());
};

// Lines of the simulator that start with "boot " and tell a read that ended with every byte
// matching.
size_t WholeReads(const test::SpawnedProcess& simulator) {
    const std::string done = " done " + std::to_string(kImageSize) + " bytes";
    return std::ranges::count_if(simulator.lines(), [&](const std::string& line) {
        return line.starts_with("boot ") && line.ends_with(done);
    });
}

// The bridges upgraded from bridge `first` on, `parallel` at once, timed from orvanelctl's
// start to its exit; nothing when not every bridge was confirmed back with its new firmware
// after its boot loader read the whole image.
std::optional<double> TimeUpgrade(Bench& bench, size_t first, size_t count, size_t parallel) {
    const auto simulator = bench.StartBridges();
    std::vector<std::string> command = {"env", "XDG_CONFIG_HOME=" + bench.folder.path(), ORVANELCTL,
                                        "upgrade", bench.image};
    for (size_t k = first; k < first + count; ++k) command.push_back(test::BenchMac(k));
    command.insert(command.end(), {"--parallel", std::to_string(parallel), "--temp-ip",
                                   "198.51.100.100", "--json"});
    const auto start = Clock::now();
    test::SpawnedProcess upgrade(bench.pc, command);
    // Both programs' output is read while the upgrades run, so that neither waits for room to
    // write.
    const auto deadline = Clock::now() + kBound;
    std::string summary;
    while (summary.empty() && Clock::now() < deadline) {
        summary = upgrade.WaitForLine("{\"event\":\"summary\"", 100ms);
        simulator->HasLogged("\n", 50ms);
    }
    const auto status = upgrade.WaitForExit(10s);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    simulator->HasLogged("\n", 1s);
    if (!summary.empty() && status == 0 && nlohmann::json::parse(summary)["upgraded"] == count &&
        WholeReads(*simulator) == count)
        return seconds;
    // What went wrong, as orvanelctl told it.
    for (const std::string& line : upgrade.lines())
        if (line.starts_with("{\"event\":\"result\"")) std::fprintf(stderr, "%s\n", line.c_str());
    return std::nullopt;
}

// One bridge alone, each iteration the next bridge of the bench (each boot loader loses
// other blocks and ACKs).
void BM_OneBridgeAlone(benchmark::State& state) {
    Bench bench;
    size_t bridge = 1;
    double worst = 0;
    for (auto _ : state) {
        const auto seconds = TimeUpgrade(bench, bridge++, 1, 1);
        if (!seconds) {
            state.SkipWithError("the bridge was not confirmed upgraded");
            break;
        }
        state.SetIterationTime(*seconds);
        worst = std::max(worst, *seconds);
    }
    state.counters["worst_s"] = worst;
}
BENCHMARK(BM_OneBridgeAlone)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(8);

// All 32, `parallel` at once: 1 for one after another, 32 for all at once.
void BM_BenchOf32(benchmark::State& state) {
    const auto parallel = static_cast<size_t>(state.range(0));
    Bench bench;
    for (auto _ : state) {
        const auto seconds = TimeUpgrade(bench, 1, kBridges, parallel);
        if (!seconds) {
            state.SkipWithError("not every bridge was confirmed upgraded");
            break;
        }
        state.SetIterationTime(*seconds);
        state.counters["per_bridge_s"] = *seconds / kBridges;
    }
}
BENCHMARK(BM_BenchOf32)
    ->ArgName("parallel")
    ->Arg(1)
    ->Arg(32)
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

}  // namespace
}  // namespace orvanel
