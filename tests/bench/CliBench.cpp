#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "support/BenchLab.h"
#include "support/SimulatedBridges.h"
#include "support/SpawnedProcess.h"

// orvanelctl list --json --wait 0.5, from its start to its exit, on a PC of a private
// network that hears simulated bridges on two links, each sending a heartbeat every 100 ms:
// the argument's number of them, 4 or a bench of 256. Each iteration starts the built program
// afresh (through nsenter into the PC's namespace, as a user's shell would start it) and takes
// the time until its exit status is in; it must have listed every bridge. The counters give
// what that time adds to the wait itself, which must stay under 100 ms: the median, mean and
// worst of a repetition's runs.

namespace orvanel {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr double kWaitSeconds = 0.5;

// How many bridges the printed JSON array holds; nothing when it is not one.
std::optional<size_t> ListedBridges(const std::vector<std::string>& lines) {
    const std::string text = std::accumulate(lines.begin(), lines.end(), std::string());
    const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    if (!document.is_array()) return std::nullopt;
    return document.size();
}

void BM_ListJsonWait(benchmark::State& state) {
    const auto bridges = static_cast<size_t>(state.range(0));
    test::BenchLab bench;
    const auto simulator =
        test::StartSimulator(bench.bridges, bench.BenchOptions(bridges, "period=100"), bridges);
    char pattern[] = "/tmp/orvanel-cli-bench-XXXXXX";
    const std::string folder = mkdtemp(pattern);

    std::vector<double> overWaitMs;
    for (auto _ : state) {
        const auto start = Clock::now();
        test::SpawnedProcess list(bench.pc, {"env", "XDG_CONFIG_HOME=" + folder, ORVANELCTL, "list",
                                             "--json", "--wait", std::to_string(kWaitSeconds)});
        list.ReadToEnd(10s);
        const auto status = list.WaitForExit(5s);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (status != 0 || ListedBridges(list.lines()) != bridges) {
            state.SkipWithError("orvanelctl list did not list every bridge");
            break;
        }
        state.SetIterationTime(seconds);
        overWaitMs.push_back((seconds - kWaitSeconds) * 1000);
    }
    std::filesystem::remove_all(folder);
    if (overWaitMs.empty()) return;
    std::sort(overWaitMs.begin(), overWaitMs.end());
    state.counters["median_over_wait_ms"] = overWaitMs[overWaitMs.size() / 2];
    state.counters["mean_over_wait_ms"] =
        std::accumulate(overWaitMs.begin(), overWaitMs.end(), 0.0) /
        static_cast<double>(overWaitMs.size());
    state.counters["worst_over_wait_ms"] = overWaitMs.back();
}
BENCHMARK(BM_ListJsonWait)
    ->Arg(4)
    ->Arg(256)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

}  // namespace
}  // namespace orvanel
