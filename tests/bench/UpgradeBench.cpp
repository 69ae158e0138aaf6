#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "loader/LoaderControls.h"
#include "loader/LoaderTemplate.h"
#include "loader/LoaderWindow.h"
#include "platform/Ipv4.h"
#include "support/FakeBridgeLink.h"
#include "support/MemorySettings.h"
#include "support/NetLab.h"
#include "support/ScriptedBootServer.h"
#include "support/SpawnedProcess.h"
#include "support/TemporaryFolder.h"
#include "ui/QtDialog.h"

// A whole upgrade of a 262144-byte image through the real loader window, with the simulated
// boot loader on a link of its own. The server answers each ACK as it arrives, so the
// transfer's time is that of 512 round trips; the benchmark reports it and the blocks per
// second (one block per 20 ms tick, the pace before, made 50).
//
// The second puts the same transfer beside tftpd-hpa serving the same file over the same kind
// of link, in one run, and beside the program's old pace (BlockIntervalMs 20: one block per
// 20 ms tick). The client is the same for both: the simulated boot loader, which asks
// for its address with BOOTP and then reads with TFTP from the server that the offer names.
// It suits both servers as a TFTP client must, acknowledging each block to the port it came
// from (tftpd-hpa sends from a port of the transfer's own, the program from port 69), and it
// is the client the program's upgrades meet; tftp-hpa could not ask for an address, and its
// end is seen only when it exits. Both reads are timed the same way: from the boot loader's
// log line for block 1 to its line for block 512, the last that holds image bytes, read as
// they come. Whether the read then ended (a block shorter than 512 bytes must follow) is
// reported beside it.
//
// The third times the same read served by orvanelctl upgrade, the terminal program, beside the
// window's in one run: the same server on poll() and a 20 ms tick instead of the window's
// event loop.

namespace orvanel {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
constexpr size_t kImageSize = 262144;
constexpr double kBlocks = kImageSize / 512;
const std::string kLog = "boot AA-BB-CC-00-00-05 ";

// The PC and the boot loader's end without an address, on one link; the image in a folder of
// its own. The PC has a second address for tftpd-hpa, whose port 69 the program's server
// would otherwise hold. The calling thread stays in the PC's namespace.
struct BootLink {
    BootLink() {
        pc.Ip("addr add 203.0.113.2/24 dev " + ends.first);
        lab.WaitForCarriers();
    }

    test::SpawnedProcess StartBootLoader() {
        return test::SpawnedProcess(
            boot, {BRIDGE_SIMULATOR, "--boot-loader",
                   "device=" + device + ",image=" + image + ",mac=AA-BB-CC-00-00-05"});
    }

    test::NetLab lab;
    test::NetNamespace& pc = lab.AddHost();
    test::NetNamespace& boot = lab.AddHost();
    const std::pair<std::string, std::string> ends = lab.Link(pc, "203.0.113.1/24", boot, "");
    const std::string& device = ends.second;
    test::ScopedNetns inPc{pc};
    test::TemporaryFolder folder;
    const std::string image = folder.Write("firmware.bin", [] {
        std::vector<uint8_t> bytes(kImageSize);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<uint8_t>(i * 131 + i / 512);
        return bytes;
    }());
};

// The program's side: the real loader window with its server and sockets, Load clicked.
class ProgramLoader {
public:
    // interval: the pace of the blocks, 0 for each block on its ACK's arrival.
    ProgramLoader(const std::string& image, std::chrono::milliseconds interval) {
        loader_.SetFirmwareFile(image);
        loader_.SetBlockInterval(interval);
        window_ = std::make_unique<QtDialog>(LoaderTemplate(), loader_);
        window_->Initialize();
        bridges_.interfaceAddress = *platform::ParseIpv4("203.0.113.1");
        core_.Start([](BridgeEvent) {});
        loader_.SetCore(core_);
        loader_.SetResetMode(ResetMode::Manual);
        window_->show();
        window_->SetAddress(kTemporaryAddressIp, platform::ParseIpv4("203.0.113.50"));
        qobject_cast<QPushButton*>(window_->control(kLoadButton))->click();
    }

    QString status() const { return qobject_cast<QLabel*>(window_->control(kStatusText))->text(); }

private:
    // The PC's one interface as the core's link tells it.
    test::FakeBridges bridges_;
    test::MemorySettings settings_;
    BridgeCore core_{settings_, bridges_.Factory()};
    LoaderWindow loader_;
    std::unique_ptr<QtDialog> window_;
};

void BM_Upgrade256KiB(benchmark::State& state) {
    BootLink link;
    for (auto _ : state) {
        ProgramLoader loader(link.image, 0ms);
        test::SpawnedProcess bootLoader = link.StartBootLoader();
        // From block 1 on its way to the last block acknowledged.
        std::optional<Clock::time_point> firstBlock;
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (loader.status() != "Done" && Clock::now() < deadline) {
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);  // a datagram or the tick
            if (!firstBlock && loader.status() == "Release bridge button...")
                firstBlock = Clock::now();
        }
        if (loader.status() != "Done" || !firstBlock) {
            state.SkipWithError("the upgrade did not finish");
            break;
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - *firstBlock).count();
        state.SetIterationTime(seconds);
        state.counters["blocks_per_s"] = kBlocks / seconds;
        // The boot loader ends with status 0 only when its read ended and every byte matched.
        if (bootLoader.WaitForExit(std::chrono::seconds(10)) != 0)
            state.SkipWithError("the boot loader did not end its read with every byte matching");
    }
}
BENCHMARK(BM_Upgrade256KiB)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// One read as the boot loader logged it: the seconds from block 1 to block 512, and whether
// the read then ended with every byte matching ("done"). Nothing when a block did not come.
struct TimedRead {
    double seconds;
    bool ended;
};
std::optional<TimedRead> TimeTheRead(test::SpawnedProcess& bootLoader) {
    if (bootLoader.WaitForLine(kLog + "block 1", 30s).empty()) return std::nullopt;
    const Clock::time_point first = Clock::now();
    if (bootLoader.WaitForLine(kLog + "block 512", 60s).empty()) return std::nullopt;
    const double seconds = std::chrono::duration<double>(Clock::now() - first).count();
    return TimedRead{seconds, !bootLoader.WaitForLine(kLog + "done", 3s).empty()};
}

// The program's read, timed on a thread of its own while this one runs the window's events.
std::optional<TimedRead> ProgramRead(BootLink& link, std::chrono::milliseconds interval) {
    ProgramLoader loader(link.image, interval);
    test::SpawnedProcess bootLoader = link.StartBootLoader();
    std::optional<TimedRead> read;
    std::atomic<bool> timed = false;
    std::thread timer([&] {
        read = TimeTheRead(bootLoader);
        timed = true;
    });
    while (!timed)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);  // a datagram or the tick
    timer.join();
    return read;
}

// tftpd-hpa's read: in.tftpd in the foreground, inside the PC's namespace only, on its second
// address, serving the image's folder; a scripted BOOTP answer names it as the server.
std::optional<TimedRead> TftpdHpaRead(BootLink& link) {
    test::SpawnedProcess tftpd(link.pc, {"in.tftpd", "--foreground", "--address", "203.0.113.2:69",
                                         "--secure", "--user", "root", link.folder.path()});
    test::ScriptedBootServer bootp(link.pc, link.ends.first, "203.0.113.1");
    test::SpawnedProcess bootLoader = link.StartBootLoader();
    const auto request = bootp.ReceiveBootp();
    if (!request) return std::nullopt;
    bootp.Offer(request->bytes, "203.0.113.50", "203.0.113.2");
    return TimeTheRead(bootLoader);
}

void BM_Upgrade256KiBBesideTftpdHpa(benchmark::State& state) {
    BootLink link;
    for (auto _ : state) {
        const std::optional<TimedRead> paced = ProgramRead(link, 20ms);
        const std::optional<TimedRead> program = ProgramRead(link, 0ms);
        const std::optional<TimedRead> tftpd = TftpdHpaRead(link);
        if (!paced || !program || !tftpd || !tftpd->ended) {
            state.SkipWithError("a read did not come through");
            break;
        }
        state.SetIterationTime(program->seconds);
        state.counters["program_s"] = program->seconds;
        state.counters["program_read_ended"] = program->ended;
        state.counters["paced_20ms_s"] = paced->seconds;
        state.counters["tftpd_hpa_s"] = tftpd->seconds;
        state.counters["ratio"] = program->seconds / tftpd->seconds;
    }
}
BENCHMARK(BM_Upgrade256KiBBesideTftpdHpa)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// orvanelctl's read: the built program in the PC's namespace, upgrading the boot loader's MAC
// with a manual reset (no bridge is heard, so none is followed back), then its exit status.
struct CommandRead {
    std::optional<TimedRead> read;
    std::optional<int> status;
};
CommandRead OrvanelctlRead(BootLink& link) {
    test::SpawnedProcess program(link.pc, {"env", "XDG_CONFIG_HOME=" + link.folder.path(), ORVANELCTL,
                                           "upgrade", link.image, "AA-BB-CC-00-00-05", "--manual",
                                           "--temp-ip", "203.0.113.50", "--json"});
    // The server is up once it waits for the boot loader.
    if (program.WaitForLine("{\"event\":\"instruction\"", 10s).empty()) return {};
    test::SpawnedProcess bootLoader = link.StartBootLoader();
    CommandRead command{TimeTheRead(bootLoader), std::nullopt};
    while (!program.WaitForLine("", 10s).empty()) {
    }
    command.status = program.WaitForExit();
    return command;
}

void BM_Upgrade256KiBOrvanelctlBesideWindow(benchmark::State& state) {
    BootLink link;
    for (auto _ : state) {
        const std::optional<TimedRead> window = ProgramRead(link, 0ms);
        const CommandRead command = OrvanelctlRead(link);
        if (!window || !command.read || command.status != 0) {
            state.SkipWithError("a read did not come through, or orvanelctl failed");
            break;
        }
        state.SetIterationTime(command.read->seconds);
        state.counters["orvanelctl_s"] = command.read->seconds;
        state.counters["orvanelctl_read_ended"] = command.read->ended;
        state.counters["window_s"] = window->seconds;
        state.counters["ratio"] = command.read->seconds / window->seconds;
    }
}
BENCHMARK(BM_Upgrade256KiBOrvanelctlBesideWindow)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace orvanel
