#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "support/NetLab.h"
#include "support/SimulatedBridges.h"
#include "support/SpawnedProcess.h"

// orvanelctl list --json --wait 0.5, from its start to its exit, on a PC of a private
// network where four simulated bridges send heartbeats. Each iteration starts the built
// program afresh (through nsenter into the PC's namespace, as a user's shell would start it)
// and takes the time until its exit status is in; over_wait_ms is what that time adds to
// the wait itself, which must stay under 100 ms.

namespace orvanel {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr double kWaitSeconds = 0.5;

void BM_ListJsonWait(benchmark::State& state) {
    test::NetLab lab;
    test::NetNamespace& pc = lab.AddHost();
    test::NetNamespace& bridgesHost = lab.AddHost();
    lab.Link(pc, "198.51.100.1/24", bridgesHost, "198.51.100.2/24");
    for (int i = 3; i <= 6; ++i)
        bridgesHost.Ip("addr add 198.51.100." + std::to_string(i) + "/24 dev vb0");
    lab.WaitForCarriers();
    const auto bridges =
        test::StartBridges(bridgesHost, {"mac=00-50-C2-00-00-21,address=198.51.100.3",
                                         "mac=00-50-C2-00-00-22,address=198.51.100.4",
                                         "mac=00-50-C2-00-00-23,address=198.51.100.5",
                                         "mac=00-50-C2-00-00-24,address=198.51.100.6"});
    char pattern[] = "/tmp/orvanel-cli-bench-XXXXXX";
    const std::string folder = mkdtemp(pattern);

    double worst = 0, total = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        test::SpawnedProcess list(pc, {"env", "XDG_CONFIG_HOME=" + folder, ORVANELCTL, "list",
                                       "--json", "--wait", std::to_string(kWaitSeconds)});
        list.ReadToEnd(10s);
        const auto status = list.WaitForExit(5s);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (status != 0 || list.lines().empty() || list.lines().back() != "]") {
            state.SkipWithError("orvanelctl list failed");
            break;
        }
        state.SetIterationTime(seconds);
        worst = std::max(worst, seconds);
        total += seconds;
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["mean_over_wait_ms"] = (total / runs - kWaitSeconds) * 1000;
    state.counters["worst_over_wait_ms"] = (worst - kWaitSeconds) * 1000;
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_ListJsonWait)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
}  // namespace orvanel
