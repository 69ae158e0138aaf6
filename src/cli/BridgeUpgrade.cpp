#include "cli/BridgeUpgrade.h"

#include <array>
#include <cstdio>
#include <span>
#include <utility>
#include <variant>

#include "cli/ExitStatus.h"
#include "platform/Ipv4.h"
#include "upgrade/LoaderStatus.h"
#include "upgrade/ResetMode.h"
#include "upgrade/UpgradeServer.h"

namespace orvanel::cli {

namespace {

using End = UpgradeReport::End;

// How long a bridge may take after its upgrade to run and answer again, as the window waits.
constexpr auto kComeBackTime = std::chrono::seconds(60);
constexpr size_t kMaxInterfaces = 256;

const char* const kNotConfirmedText =
    "interrupted after its image was sent, before its firmware was confirmed";

// "3 s", "2.5 s".
std::string SecondsText(std::chrono::milliseconds time) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", std::chrono::duration<double>(time).count());
    return text;
}

}  // namespace

void BridgeUpgrade::Begin(Clock::time_point now) {
    report_.Begin(mac_);
    heardBy_ = now + kBridgeWait;
    Step(now);
}

void BridgeUpgrade::Step(Clock::time_point now) {
    switch (stage_) {
        case Stage::Listening:
            for (const BridgeEntry& bridge : session_.core().bridges())
                if (bridge.mac == mac_) bridge_ = bridge;
            if (bridge_ || now >= heardBy_) StartServing(now);
            return;
        case Stage::Serving:
            return FollowServer(now);
        case Stage::FollowingBack:
        case Stage::Ended:
            return;
    }
}

// A bridge restarted by hand need not run: it may be one whose firmware is broken. The
// restart command goes out only once the server's sockets are open, so that the bridge's first
// request finds them waiting.
void BridgeUpgrade::StartServing(Clock::time_point) {
    if (!bridge_ && !settings_.manual) {
        if (const auto& failure = session_.transportFailure())
            return Finish(kFailed, End::Failed, *failure);
        return Finish(kBridgeNotFound, End::Failed, "no bridge " + MacText(mac_) + " heard");
    }
    reset_ = ChooseReset();
    if (!reset_) return Finish(kFailed, End::Failed, *session_.transportFailure());
    const std::optional<uint32_t> address = temporaryAddress_ ? temporaryAddress_
                                            : bridge_         ? std::optional(bridge_->address)
                                                              : std::nullopt;
    if (!address) return Finish(kFailed, End::Failed, "no temporary address: give --temp-ip");
    // The window asks about such an address; a command cannot ask, so it refuses it.
    if (!session_.core().IsOnLocalSubnet(*address))
        return Finish(kFailed, End::Failed, kUnreachableAddressText);
    // Two boot loaders at one address could not be told apart.
    if (server_.Serves(*address))
        return Finish(kFailed, End::Failed,
                      "temporary address " + platform::FormatIpv4(*address) +
                          " taken by another bridge's boot loader");
    std::optional<FirmwareImage> image = ReadImageOrSayWhy(settings_.image, report_.ViewOf(mac_));
    if (!image) return Finish(kFailed, End::Failed, report_.StatusOf(mac_));

    std::array<uint32_t, kMaxInterfaces> interfaces{};
    const size_t count = session_.core().InterfaceAddresses(interfaces);
    bootLoader_ = server_.Serve(std::move(*image), *address, std::span(interfaces.data(), count),
                                mac_, report_.ViewOf(mac_));
    // Nothing is sent into a boot loader that nothing would serve; the status says why.
    if (!server_.CanServe()) return StopServing(kCannotServe, End::Failed, report_.StatusOf(mac_));
    if (reset_->automatic) {
        session_.core().SendRestartIntoBootLoader(mac_);
        report_.RestartSent(mac_);
    } else {
        report_.Instruction(mac_, ResetInstruction(ResetMode::Manual));
    }
    bootDeadline_ = Clock::now() + settings_.bootWait;
    stage_ = Stage::Serving;
}

std::optional<BridgeUpgrade::ResetChoice> BridgeUpgrade::ChooseReset() {
    if (settings_.manual) {
        report_.ResetChosen(mac_, false, "--manual");
        return ResetChoice{false, std::nullopt};
    }
    const auto answer = session_.AskAndWait(mac_, Query::FirmwareVersion);
    if (const auto* read = answer ? std::get_if<FirmwareVersionRead>(&*answer) : nullptr) {
        const bool automatic = ResetModeFor(read->reply.version) == ResetMode::Automatic;
        report_.ResetChosen(mac_, automatic, "firmware " + FirmwareVersionText(read->reply));
        return ResetChoice{automatic, read->reply};
    }
    if (answer && std::holds_alternative<TransportFailed>(*answer)) return std::nullopt;
    report_.ResetChosen(mac_, false, "firmware version not read");
    return ResetChoice{false, std::nullopt};
}

// After "Done" the server goes on while the final empty block of an image that fills its last
// block waits for its ACK, so that the boot loader has it before the bridge is asked anything.
void BridgeUpgrade::FollowServer(Clock::time_point now) {
    const LoaderState state = server_.StateOf(*bootLoader_);
    if (state == Idle) {  // given up at a block
        server_.Stop(*bootLoader_);
        return Finish(kFailed, End::Failed, report_.StatusOf(mac_));
    }
    if (state == Done) {
        if (server_.Busy(*bootLoader_)) return;
        server_.Stop(*bootLoader_);
        bootLoader_.reset();
        if (interrupted_) return Finish(kFailed, End::Interrupted, kNotConfirmedText);
        if (!bridge_) return Finish(kDone, End::Upgraded, report_.StatusOf(mac_));
        session_.core().FollowUpgradedBridge(mac_, Clock::now() + kComeBackTime, reset_->firmware);
        stage_ = Stage::FollowingBack;
        return;
    }
    const bool booting = state == WaitingForBridge || state == WaitingForRrq;
    if (booting && now >= bootDeadline_)
        StopServing(kFailed, End::Failed,
                    "no boot loader answered within " + SecondsText(settings_.bootWait));
}

// Back with the very firmware it ran before, the bridge was not upgraded, unless that was
// asked for.
void BridgeUpgrade::FollowedBack(const UpgradeOutcome& outcome) {
    if (stage_ != Stage::FollowingBack) return;
    if (!outcome.back) return Finish(kFailed, End::Failed, kNotBackText);
    const std::string text = UpgradedText(FirmwareVersionText(outcome.version), outcome.unchanged);
    const bool upgraded = !outcome.unchanged || settings_.allowSame;
    Finish(upgraded ? kDone : kFailed, upgraded ? End::Upgraded : End::Failed, text);
}

void BridgeUpgrade::Interrupt() {
    interrupted_ = true;
    switch (stage_) {
        case Stage::Listening:
            return Finish(kFailed, End::Interrupted, "interrupted before its upgrade began");
        case Stage::Serving:
            if (const LoaderState state = server_.StateOf(*bootLoader_);
                state == WaitingForBridge || state == WaitingForRrq)
                StopServing(kFailed, End::Interrupted,
                            reset_->automatic
                                ? "interrupted after its restart, while waiting for its boot loader"
                                : "interrupted while waiting for its boot loader");
            return;
        case Stage::FollowingBack:
            return Finish(kFailed, End::Interrupted, kNotConfirmedText);
        case Stage::Ended:
            return;
    }
}

// text: a copy, since stopping shows another status, as Abort does in the window.
void BridgeUpgrade::StopServing(int status, UpgradeReport::End end, std::string text) {
    server_.Stop(*bootLoader_);
    LoaderView& view = report_.ViewOf(mac_);
    view.ShowStatus(StatusText(Idle, 1, 0));
    view.SetProgressPosition(0);
    Finish(status, end, text);
}

void BridgeUpgrade::Finish(int status, UpgradeReport::End end, const std::string& text) {
    stage_ = Stage::Ended;
    bootLoader_.reset();
    outcome_ = Outcome{status, end, text};
}

}  // namespace orvanel::cli
