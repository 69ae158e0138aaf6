#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include <chrono>

#include "loader/LoaderWindow.h"
#include "platform/Ipv4.h"
#include "loader/LoaderControls.h"
#include "loader/LoaderTemplate.h"
#include "support/NetLab.h"
#include "ui/QtDialog.h"
#include "support/SpawnedProcess.h"
#include "support/TemporaryFolder.h"

// A whole upgrade of a 262144-byte image through the real loader window, with the simulated
// boot loader on a link of its own. The server answers each ACK as it arrives, so the
// transfer's time is that of 512 round trips; the benchmark reports it and the blocks per
// second (one block per 20 ms tick, the pace before, made 50).

namespace orvanel {
namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kImageSize = 262144;
constexpr double kBlocks = kImageSize / 512;

struct OneInterface : LoaderHost {
    size_t GetInterfaceAddresses(std::span<uint32_t> out) const override {
        out[0] = *platform::ParseIpv4("203.0.113.1");
        return 1;
    }
    bool IsOnLocalSubnet(uint32_t address) const override {
        const uint32_t mask = *platform::ParseIpv4("255.255.255.0");
        return (address & mask) == (*platform::ParseIpv4("203.0.113.1") & mask);
    }
    void SendResetCommand(uint64_t) override {}
};

void BM_Upgrade256KiB(benchmark::State& state) {
    test::NetLab lab;
    test::NetNamespace& pc = lab.AddHost();
    test::NetNamespace& boot = lab.AddHost();
    const std::string device = lab.Link(pc, "203.0.113.1/24", boot, "").second;
    lab.WaitForCarriers();
    test::ScopedNetns inPc(pc);
    test::TemporaryFolder folder;
    std::vector<uint8_t> bytes(kImageSize);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 131 + i / 512);
    const std::string image = folder.Write("firmware.kbf", bytes);

    for (auto _ : state) {
        OneInterface host;
        LoaderWindow loader;
        loader.SetFirmwareFile(image);
        QtDialog window(LoaderTemplate(), loader);
        window.Initialize();
        loader.SetHost(host);
        loader.SetResetMode(ResetMode::Manual);
        window.show();
        window.SetAddress(kTemporaryAddressIp, platform::ParseIpv4("203.0.113.50"));
        qobject_cast<QPushButton*>(window.control(kLoadButton))->click();
        test::SpawnedProcess bootLoader(boot, {BRIDGE_SIMULATOR, "--boot-loader", "device=" + device + ",image=" + image});
        auto* status = qobject_cast<QLabel*>(window.control(kStatusText));
        // From block 1 on its way to the last block acknowledged.
        std::optional<Clock::time_point> firstBlock;
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (status->text() != "Done" && Clock::now() < deadline) {
            // A datagram or the tick wakes it.
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
            if (!firstBlock && status->text() == "Release bridge button...") firstBlock = Clock::now();
        }
        if (status->text() != "Done" || !firstBlock) {
            state.SkipWithError("the upgrade did not finish");
            break;
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - *firstBlock).count();
        state.SetIterationTime(seconds);
        state.counters["blocks_per_s"] = kBlocks / seconds;
        // The boot loader ends with status 0 only when every byte matched.
        if (bootLoader.WaitForExit(std::chrono::seconds(10)) != 0) state.SkipWithError("the image did not match");
    }
}
BENCHMARK(BM_Upgrade256KiB)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace orvanel
