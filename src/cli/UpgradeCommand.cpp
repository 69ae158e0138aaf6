#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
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
#include "platform/Ipv4.h"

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

bool IsNoRightText(const std::string& status) {
    return status == PortProblemText(kBootpServerPort, EACCES) ||
           status == PortProblemText(kTftpServerPort, EACCES);
}

class Upgrade {
public:
    Upgrade(const Arguments& arguments, std::string image, UpgradeReport& report)
        : image_(std::move(image)),
          report_(report),
          session_(arguments.Has("verbose")),
          manual_(arguments.Has("manual")),
          bootWait_(SecondsOption(arguments, "wait", kDefaultBootWait)) {
        if (const auto address = arguments.Value("temp-ip")) {
            temporaryAddress_ = platform::ParseIpv4(*address);
            if (!temporaryAddress_) throw UsageError("not an IPv4 address: '" + *address + "'");
        }
    }

    Outcome Run(uint64_t mac) {
        report_.Begin(mac);
        const auto bridge = session_.WaitForBridge(mac, Clock::now() + kBridgeWait);
        // A bridge restarted by hand need not run: it may be one whose firmware is broken.
        if (!bridge && !manual_) {
            if (session_.transportFailure()) return {kFailed, *session_.transportFailure()};
            return {kBridgeNotFound, "no bridge " + MacText(mac) + " heard"};
        }
        const auto mode = ChooseResetMode(mac);
        if (!mode) return {kFailed, *session_.transportFailure()};
        const std::optional<uint32_t> address = temporaryAddress_ ? temporaryAddress_
                                                : bridge          ? std::optional(bridge->address)
                                                                  : std::nullopt;
        if (!address) return {kFailed, "no temporary address: give --temp-ip"};
        // The window asks about such an address; a command cannot ask, so it refuses it.
        if (!session_.core().IsOnLocalSubnet(*address)) return {kFailed, kUnreachableAddressText};

        std::array<uint32_t, kMaxInterfaces> interfaces{};
        const size_t count = session_.core().InterfaceAddresses(interfaces);
        if (server_.StartServer(image_, *address, std::span(interfaces.data(), count)) != 0)
            return {kFailed, report_.status()};
        if (IsNoRightText(report_.status())) return Stop(kNoPortRights, report_.status());
        if (*mode == ResetMode::Automatic) {
            session_.core().SendRestartIntoBootLoader(mac);
            report_.RestartSent();
        } else {
            report_.Instruction(ResetInstruction(ResetMode::Manual));
        }
        Outcome served = Serve();
        if (served.status != kDone) return served;
        // Only a bridge heard before its upgrade can be known again by its heartbeats.
        return bridge ? FollowBack(mac) : served;
    }

private:
    // The version query decides, as "Load Firmware" does; --manual skips it, as Shift does.
    // Nothing when the transport failed.
    std::optional<ResetMode> ChooseResetMode(uint64_t mac) {
        if (manual_) {
            report_.ResetChosen(false, "--manual");
            return ResetMode::Manual;
        }
        const auto answer = session_.AskAndWait(mac, Query::FirmwareVersion);
        if (const auto* read = answer ? std::get_if<FirmwareVersionRead>(&*answer) : nullptr) {
            const ResetMode mode = ResetModeFor(read->reply.version);
            report_.ResetChosen(mode == ResetMode::Automatic,
                                "firmware " + FirmwareVersionText(read->reply));
            return mode;
        }
        if (answer && std::holds_alternative<TransportFailed>(*answer)) return std::nullopt;
        report_.ResetChosen(false, "firmware version not read");
        return ResetMode::Manual;
    }

    // Runs the server until its transfer ends: each datagram answered as it arrives, and the
    // server's tick every 20 ms.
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
            if (state == Done) return {kDone, report_.status()};
            if (state == Idle) return {kFailed, report_.status()};  // given up at a block
            if (IsNoRightText(report_.status())) return Stop(kNoPortRights, report_.status());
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

    // After "Done": the bridge's firmware once it runs again, as the window shows it.
    Outcome FollowBack(uint64_t mac) {
        session_.core().FollowUpgradedBridge(mac, Clock::now() + kComeBackTime);
        for (;;) {
            session_.NextEvent(Clock::now() + kServerTick);
            if (const auto outcome = session_.core().CheckUpgradedBridge(Clock::now())) {
                if (!outcome->back) return {kFailed, kNotBackText};
                return {kDone, UpgradedText(FirmwareVersionText(outcome->version))};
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
    std::chrono::milliseconds bootWait_;
    std::optional<uint32_t> temporaryAddress_;
    UdpServerSockets serverSockets_;
    PolledSockets sockets_;
    BootLoaderServer server_{serverSockets_, report_, sockets_};
};

UpgradeReport::Form ReportForm(const Arguments& arguments) {
    if (arguments.Has("json")) return UpgradeReport::Form::Json;
    return isatty(STDERR_FILENO) ? UpgradeReport::Form::Terminal : UpgradeReport::Form::Lines;
}

// The exit status of the whole command: done when every bridge was; else that no right to
// the ports stopped it, or that none of the bridges that failed was heard, or failed.
int ExitStatusOf(const std::vector<int>& statuses) {
    if (std::ranges::all_of(statuses, [](int s) { return s == kDone; })) return kDone;
    if (std::ranges::find(statuses, kNoPortRights) != statuses.end()) return kNoPortRights;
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

    UpgradeReport report(ReportForm(arguments));
    Upgrade upgrade(arguments, image, report);
    std::vector<int> statuses;
    for (uint64_t mac : macs) {
        const Outcome outcome = upgrade.Run(mac);
        report.Result(outcome.status == kDone, outcome.text);
        statuses.push_back(outcome.status);
        if (outcome.status == kNoPortRights) break;  // no other bridge could be served either
    }
    report.Summary();
    return ExitStatusOf(statuses);
}

}  // namespace orvanel::cli
