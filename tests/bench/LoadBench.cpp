#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QListWidget>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "support/BenchLab.h"
#include "support/GroupSender.h"
#include "support/SimulatedBridges.h"
#include "support/SpawnedProcess.h"
#include "ui/WindowHarness.h"

// The real main window while simulated bridges load the PC, heard on two links: the first
// argument's number of them (4, or a bench of 256), each sending its heartbeats and forwarding
// the second argument's frames a second of its bus (8,000 is a 1 Mbit/s bus at full load). A
// new bridge's first heartbeat goes out from the bench itself; each iteration is the time from
// sending it to its line's insertion into the list. Meanwhile no loaded bridge may leave the
// list, and every datagram sent must be read on the PC's side.

namespace orvanel {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr uint64_t kBus = 0x0056656CFDD60001;

// The PC's UDP counters, as the calling thread's network namespace keeps them.
struct UdpCounters {
    unsigned long long inDatagrams = 0, inErrors = 0, receiveBufferErrors = 0;
};
UdpCounters ReadUdpCounters() {
    std::ifstream snmp("/proc/thread-self/net/snmp");
    std::string names, values;
    while (std::getline(snmp, names) && std::getline(snmp, values)) {
        if (names.rfind("Udp:", 0) != 0) continue;
        std::istringstream name(names), value(values);
        UdpCounters counters;
        for (std::string n, v; name >> n && value >> v;) {
            if (n == "InDatagrams") counters.inDatagrams = std::stoull(v);
            if (n == "InErrors") counters.inErrors = std::stoull(v);
            if (n == "RcvbufErrors") counters.receiveBufferErrors = std::stoull(v);
        }
        return counters;
    }
    return {};
}

// Heartbeats and bus datagrams that the simulator's "sent" lines report, all bridges together.
unsigned long long SentDatagrams(test::SpawnedProcess& simulator, int bridges) {
    unsigned long long total = 0;
    for (int i = 0; i < bridges; ++i) {
        unsigned long long heartbeats = 0, datagrams = 0;
        const std::string line = simulator.WaitForLine("sent ");
        if (std::sscanf(line.c_str(), "sent %*s heartbeats %llu datagrams %llu", &heartbeats,
                        &datagrams) == 2)
            total += heartbeats + datagrams;
    }
    return total;
}

// Runs the window thread's event loop as the program does, for the given time.
void RunEventLoop(std::chrono::milliseconds time) {
    QEventLoop loop;
    QTimer::singleShot(time, &loop, &QEventLoop::quit);
    loop.exec();
}

void BM_DiscoveryUnderLoad(benchmark::State& state) {
    const auto loadedBridges = static_cast<int>(state.range(0));
    test::BenchLab bench;
    test::ScopedNetns inPc(bench.pc);

    const std::string folder = test::MakeFolder();
    RegistryFile store(folder + "/Orvanel.reg");
    test::RecordingLoader loader;
    BridgeCore core(store, MakeCanUdpLink);
    MainWindow logic(store, core, loader);
    QtDialog dialog(MainWindowTemplate(), logic);
    dialog.Initialize();
    dialog.show();
    auto* list = qobject_cast<QListWidget*>(dialog.control(kBridgeList));

    const UdpCounters before = ReadUdpCounters();
    const auto simulator = test::StartSimulator(
        bench.bridges,
        bench.BenchOptions(loadedBridges, "traffic=" + std::to_string(state.range(1))),
        loadedBridges);
    if (!test::ProcessUntil([&] { return list->count() == loadedBridges; }))
        return state.SkipWithError("the loaded bridges were not listed");

    int loadedBridgesLost = 0;
    std::optional<Clock::time_point> inserted;
    QString awaited;
    QObject::connect(list->model(), &QAbstractItemModel::rowsAboutToBeRemoved,
                     [&](const QModelIndex&, int first, int last) {
                         for (int row = first; row <= last; ++row)
                             if (list->item(row)->text().startsWith("MAC: 02-56-4C-BE-"))
                                 ++loadedBridgesLost;
                     });
    QObject::connect(list->model(), &QAbstractItemModel::rowsInserted,
                     [&](const QModelIndex&, int first, int last) {
                         for (int row = first; row <= last; ++row)
                             if (list->item(row)->text() == awaited) inserted = Clock::now();
                     });

    test::GroupSender newBridges(bench.bridges, "198.51.100.2");
    std::vector<double> latencies;
    int n = 0;
    for (auto _ : state) {
        // A MAC never heard before; its line goes after the loaded bridges' lines.
        const auto high = static_cast<uint8_t>(n >> 8), low = static_cast<uint8_t>(n);
        awaited = QString::asprintf("MAC: 02-4C-4F-C0-%02X-%02X", high, low);
        inserted.reset();
        QEventLoop loop;
        QTimer bound;
        QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
        QObject::connect(list->model(), &QAbstractItemModel::rowsInserted, &loop,
                         [&] { if (inserted) loop.quit(); });
        bound.start(5000);
        const Clock::time_point sent = Clock::now();
        if (!newBridges.Send(test::Heartbeat({0x02, 0x4C, 0x4F, 0xC0, high, low}, 500, kBus)))
            return state.SkipWithError("the new bridge's heartbeat did not go");
        loop.exec();
        if (!inserted) return state.SkipWithError("the new bridge was not listed");
        const double seconds = std::chrono::duration<double>(*inserted - sent).count();
        latencies.push_back(seconds);
        state.SetIterationTime(seconds);
        // Not in step with the 300 ms ageing tick, so that the heartbeats meet it at every phase.
        RunEventLoop(std::chrono::milliseconds(400 + 37 * (n % 7)));
        ++n;
    }

    simulator->Signal(SIGTERM);
    const unsigned long long sent = SentDatagrams(*simulator, loadedBridges) + latencies.size();
    RunEventLoop(300ms);  // the last datagrams on their way are read
    const UdpCounters after = ReadUdpCounters();
    logic.OnCancel();
    std::filesystem::remove_all(folder);

    std::sort(latencies.begin(), latencies.end());
    state.counters["median_ms"] = latencies[latencies.size() / 2] * 1000;
    state.counters["max_ms"] = latencies.back() * 1000;
    state.counters["loaded_bridges_lost"] = loadedBridgesLost;
    state.counters["datagrams_sent"] = static_cast<double>(sent);
    state.counters["datagrams_unread"] =
        static_cast<double>(sent) - static_cast<double>(after.inDatagrams - before.inDatagrams);
    state.counters["udp_errors"] = static_cast<double>(after.inErrors - before.inErrors +
                                                       after.receiveBufferErrors -
                                                       before.receiveBufferErrors);
}
BENCHMARK(BM_DiscoveryUnderLoad)
    ->Args({4, 0})
    ->Args({4, 8000})
    ->Args({256, 0})
    ->Iterations(60)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvanel
