#include <algorithm>
#include <array>
#include <cstdio>
#include <variant>

#include "cli/BridgeSession.h"
#include "cli/Commands.h"
#include "cli/ExitStatus.h"
#include "cli/MacArgument.h"
#include "cli/Output.h"
#include "cli/PolledSockets.h"
#include "cli/UpgradeReport.h"
#include "loader/BootLoaderServer.h"
#include "loader/LoaderControls.h"
#include "loader/LoaderStatus.h"
#include "loader/ResetMode.h"
#include "loader/UdpServerSockets.h"
#include "platform/Console.h"
#include "platform/Ipv4.h"
#include "settings/StoredSettings.h"

// orvanelctl upgrade: for each bridge in turn, the whole upgrade as the loader window leads
// the user through it: the version query decides how the bridge gets into its boot loader,
// the boot loader server answers it and serves the image, and the bridge is followed back
// until it tells the firmware it runs.

namespace orvanel::cli {

namespace {

using Clock = BridgeSession::Clock;

constexpr auto kServerTick = std::chrono::milliseconds(kServerTickMs);
// How long a bridge may take after its upgrade to run and answer again, as the window waits.
constexpr auto kComeBackTime = std::chrono::seconds(60);
// How long the server waits for the boot loader's requests: time for the user to restart the
// bridge by hand.
constexpr auto kDefaultBootWait = std::chrono::seconds(60);
constexpr size_t kMaxInterfaces = 256;

// What became of one bridge; kDone when it was upgraded.
struct Outcome {
    int status;
    std::string text;
};

// "3 s", "2.5 s".
std::string SecondsText(std::chrono::milliseconds time) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", std::chrono::duration<double>(time).count());
    return text;
}

// How the bridge gets into its boot loader, and the firmware it said it runs, where asked.
struct ResetChoice {
    ResetMode mode;
    std::optional<FirmwareVersionReply> firmware;
};

class Upgrade {
public:
    Upgrade(const Arguments& arguments, std::string image, UpgradeReport& report)
        : image_(std::move(image)),
          report_(report),
          session_(arguments.Has("verbose")),
          manual_(arguments.Has("manual")),
          allowSame_(arguments.Has("allow-same")),
          bootWait_(SecondsOption(arguments, "wait", kDefaultBootWait)) {
        if (const auto address = arguments.Value("temp-ip")) {
            temporaryAddress_ = platform::ParseIpv4(*address);
            if (!temporaryAddress_) throw UsageError("not an IPv4 address: '" + *address + "'");
        }
        SettingsKey settings(session_.settings());
        server_.SetBlockInterval(ReadBlockInterval(settings));
    }

    Outcome Run(uint64_t mac) {
        report_.Begin(mac);
        const auto bridge = session_.WaitForBridge(mac, Clock::now() + kBridgeWait);
        // A bridge restarted by hand need not run: it may be one whose firmware is broken.
        if (!bridge && !manual_) {
            if (session_.transportFailure()) return {kFailed, *session_.transportFailure()};
            return {kBridgeNotFound, "no bridge " + MacText(mac) + " heard"};
        }
        const auto reset = ChooseResetMode(mac);
        if (!reset) return {kFailed, *session_.transportFailure()};
        const std::optional<uint32_t> address = temporaryAddress_ ? temporaryAddress_
                                                : bridge          ? std::optional(bridge->address)
                                                                  : std::nullopt;
        if (!address) return {kFailed, "no temporary address: give --temp-ip"};
        // The window asks about such an address; a command cannot ask, so it refuses it.
        if (!session_.core().IsOnLocalSubnet(*address)) return {kFailed, kUnreachableAddressText};

        std::array<uint32_t, kMaxInterfaces> interfaces{};
        const size_t count = session_.core().InterfaceAddresses(interfaces);
        if (server_.StartServer(image_, *address, std::span(interfaces.data(), count), mac) != 0)
            return {kFailed, report_.status()};
        // Nothing is sent into a boot loader that nothing would serve; the status says why.
        if (!server_.CanServe()) return Stop(kCannotServe, report_.status());
        if (reset->mode == ResetMode::Automatic) {
            session_.core().SendRestartIntoBootLoader(mac);
            report_.RestartSent();
        } else {
            report_.Instruction(ResetInstruction(ResetMode::Manual));
        }
        Outcome served = Serve();
        if (served.status != kDone) return served;
        // Only a bridge heard before its upgrade can be known again by its heartbeats.
        return bridge ? FollowBack(mac, reset->firmware) : served;
    }

private:
    // The version query decides, as "Load Firmware" does; --manual skips it, as Shift does.
    // Nothing when the transport failed.
    std::optional<ResetChoice> ChooseResetMode(uint64_t mac) {
        if (manual_) {
            report_.ResetChosen(false, "--manual");
            return ResetChoice{ResetMode::Manual, std::nullopt};
        }
        const auto answer = session_.AskAndWait(mac, Query::FirmwareVersion);
        if (const auto* read = answer ? std::get_if<FirmwareVersionRead>(&*answer) : nullptr) {
            const ResetMode mode = ResetModeFor(read->reply.version);
            report_.ResetChosen(mode == ResetMode::Automatic,
                                "firmware " + FirmwareVersionText(read->reply));
            return ResetChoice{mode, read->reply};
        }
        if (answer && std::holds_alternative<TransportFailed>(*answer)) return std::nullopt;
        report_.ResetChosen(false, "firmware version not read");
        return ResetChoice{ResetMode::Manual, std::nullopt};
    }

    // Runs the server until its transfer ends: each datagram answered as it arrives, and the
    // server's tick every 20 ms. After "Done" it goes on while the final empty block of an
    // image that fills its last block waits for its ACK, so that the boot loader has it before
    // anything else begins.
    Outcome Serve() {
        const Clock::time_point bootDeadline = Clock::now() + bootWait_;
        Clock::time_point nextTick = Clock::now() + kServerTick;
        for (;;) {
            const auto untilTick =
                std::chrono::ceil<std::chrono::milliseconds>(nextTick - Clock::now());
            sockets_.Wait(std::max(untilTick, std::chrono::milliseconds(0)),
                          [this](int socket) { server_.OnReadable(socket, Clock::now()); });
            if (Clock::now() >= nextTick) {
                server_.OnTick(Clock::now());
                TakeEvents();
                nextTick = Clock::now() + kServerTick;
            }
            const LoaderState state = server_.state();
            if (state == Done && !server_.Busy()) return {kDone, report_.status()};
            if (state == Idle) return {kFailed, report_.status()};  // given up at a block
            const bool booting = state == WaitingForBridge || state == WaitingForRrq;
            if (booting && Clock::now() >= bootDeadline)
                return Stop(kFailed, "no boot loader answered within " + SecondsText(bootWait_));
        }
    }

    // text: a copy, since stopping shows another status.
    Outcome Stop(int status, std::string text) {
        server_.StopServer();
        server_.SetState(Idle);
        return {status, std::move(text)};
    }

    // After "Done": the bridge's firmware once it runs again, as the window shows it. Back with
    // the very firmware it ran before, it was not upgraded, unless that was asked for.
    Outcome FollowBack(uint64_t mac, const std::optional<FirmwareVersionReply>& before) {
        session_.core().FollowUpgradedBridge(mac, Clock::now() + kComeBackTime, before);
        for (;;) {
            session_.NextEvent(Clock::now() + kServerTick);
            if (const auto outcome = session_.core().CheckUpgradedBridge(Clock::now())) {
                if (!outcome->back) return {kFailed, kNotBackText};
                const std::string text =
                    UpgradedText(FirmwareVersionText(outcome->version), outcome->unchanged);
                return {outcome->unchanged && !allowSame_ ? kFailed : kDone, text};
            }
        }
    }

    // The bridges' events keep coming during a transfer; none of them concerns it, so they are
    // taken on the tick only, and a datagram is answered without waiting for them.
    void TakeEvents() {
        while (session_.NextEvent(Clock::now())) {
        }
    }

    std::string image_;
    UpgradeReport& report_;
    BridgeSession session_;
    bool manual_;
    bool allowSame_;
    std::chrono::milliseconds bootWait_;
    std::optional<uint32_t> temporaryAddress_;
    UdpServerSockets serverSockets_;
    PolledSockets sockets_{serverSockets_};
    BootLoaderServer server_{serverSockets_, report_, sockets_};
};

UpgradeReport::Form ReportForm(const Arguments& arguments) {
    if (arguments.Has("json")) return UpgradeReport::Form::Json;
    return platform::StandardErrorIsTerminal() ? UpgradeReport::Form::Terminal : UpgradeReport::Form::Lines;
}

// The exit status of the whole command: done when every bridge was; else that the server could
// not start, or that none of the bridges that failed was heard, or failed.
int ExitStatusOf(const std::vector<int>& statuses) {
    if (std::ranges::all_of(statuses, [](int s) { return s == kDone; })) return kDone;
    if (std::ranges::find(statuses, kCannotServe) != statuses.end()) return kCannotServe;
    if (std::ranges::all_of(statuses, [](int s) { return s == kDone || s == kBridgeNotFound; }))
        return kBridgeNotFound;
    return kFailed;
}

}  // namespace

int RunUpgrade(const Arguments& arguments) {
    if (arguments.operands.size() < 2) throw UsageError("needs an image file and a MAC");
    std::vector<uint64_t> macs;
    for (size_t i = 1; i < arguments.operands.size(); ++i) {
        const auto mac = ParseMac(arguments.operands[i]);
        if (!mac) throw UsageError("not a MAC: '" + arguments.operands[i] + "'");
        macs.push_back(*mac);
    }
    const std::string& image = arguments.operands[0];
    if (const auto read = ReadFirmwareImage(image);
        const auto* failure = std::get_if<ImageFailure>(&read)) {
        PrintDiagnostic(ImageFailureText(*failure, image));
        return kUsage;
    }

    UpgradeReport report(ReportForm(arguments), arguments.Has("verbose"));
    Upgrade upgrade(arguments, image, report);
    std::vector<int> statuses;
    for (uint64_t mac : macs) {
        const Outcome outcome = upgrade.Run(mac);
        report.Result(outcome.status == kDone, outcome.text);
        statuses.push_back(outcome.status);
        if (outcome.status == kCannotServe) break;  // no other bridge could be served either
    }
    report.Summary();
    return ExitStatusOf(statuses);
}

}  // namespace orvanel::cli
