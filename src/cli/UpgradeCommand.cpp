#include <algorithm>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "cli/BridgeUpgrade.h"
#include "cli/Commands.h"
#include "cli/ExitStatus.h"
#include "cli/MacArgument.h"
#include "cli/Output.h"
#include "cli/UpgradeReport.h"
#include "cli/UpgradeRun.h"
#include "platform/Console.h"
#include "platform/Ipv4.h"
#include "upgrade/FirmwareImage.h"
#include "upgrade/LoaderStatus.h"

// orvanelctl upgrade: for each bridge the whole upgrade as the loader window leads the user
// through it, for several bridges at once.

namespace orvanel::cli {

namespace {

// How long the server waits for the boot loader's requests: time for the user to restart the
// bridge by hand.
constexpr auto kDefaultBootWait = std::chrono::seconds(60);
// At most this many bridges at once, unless --parallel says otherwise.
constexpr size_t kDefaultParallel = 8;

UpgradeReport::Form ReportForm(const Arguments& arguments) {
    if (arguments.Has("json")) return UpgradeReport::Form::Json;
    return platform::StandardErrorIsTerminal() ? UpgradeReport::Form::Terminal
                                               : UpgradeReport::Form::Lines;
}

// A given option's count: a whole number, 1 or more. Throws UsageError.
size_t CountOption(const Arguments& arguments, const std::string& name) {
    const int64_t count = WholeNumberOption(arguments, name);
    if (count < 1)
        throw UsageError("--" + name + " takes 1 or more, not '" + arguments.options.at(name) +
                         "'");
    return static_cast<size_t>(count);
}

// --temp-ip alone gives every boot loader the one address, which only one of them at a time
// can take: the bridges then go one after another, as without --parallel.
UpgradeOrder OrderOf(const Arguments& arguments) {
    UpgradeOrder order{arguments.Has("temp-ip") ? 1 : kDefaultParallel, arguments.Has("canary"),
                       std::nullopt};
    if (arguments.Has("parallel")) order.parallel = CountOption(arguments, "parallel");
    if (arguments.Has("max-failures")) order.maxFailures = CountOption(arguments, "max-failures");
    return order;
}

// The address so many further on: 198.51.100.60 and 2 give 198.51.100.62.
uint32_t AddressAfter(uint32_t address, size_t steps) {
    const auto octets = platform::Ipv4Octets(address);
    const uint32_t value = (uint32_t{octets[0]} << 24 | uint32_t{octets[1]} << 16 |
                            uint32_t{octets[2]} << 8 | octets[3]) +
                           static_cast<uint32_t>(steps);
    return platform::Ipv4FromOctets(static_cast<uint8_t>(value >> 24),
                                    static_cast<uint8_t>(value >> 16),
                                    static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value));
}

// The bridges in the command line's order. With --temp-ip and --parallel their boot loaders
// take the address given and those after it, one each, so that they can be told apart.
std::vector<UpgradeTarget> TargetsOf(const Arguments& arguments) {
    std::optional<uint32_t> temporaryAddress;
    if (const auto address = arguments.Value("temp-ip")) {
        temporaryAddress = platform::ParseIpv4(*address);
        if (!temporaryAddress) throw UsageError("not an IPv4 address: '" + *address + "'");
    }
    std::vector<UpgradeTarget> targets;
    for (size_t i = 1; i < arguments.operands.size(); ++i) {
        const auto mac = ParseMac(arguments.operands[i]);
        if (!mac) throw UsageError("not a MAC: '" + arguments.operands[i] + "'");
        if (std::ranges::find(targets, *mac, &UpgradeTarget::mac) != targets.end())
            throw UsageError("a MAC given twice: '" + arguments.operands[i] + "'");
        const size_t steps = arguments.Has("parallel") ? targets.size() : 0;
        targets.push_back({*mac, temporaryAddress
                                     ? std::optional(AddressAfter(*temporaryAddress, steps))
                                     : std::nullopt});
    }
    return targets;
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
    const UpgradeOrder order = OrderOf(arguments);
    const std::vector<UpgradeTarget> targets = TargetsOf(arguments);
    const UpgradeSettings settings{arguments.operands[0], arguments.Has("manual"),
                                   arguments.Has("allow-same"),
                                   SecondsOption(arguments, "wait", kDefaultBootWait)};
    if (const auto read = ReadFirmwareImage(settings.image);
        const auto* failure = std::get_if<ImageFailure>(&read)) {
        PrintDiagnostic(ImageFailureText(*failure, settings.image));
        return kUsage;
    }

    std::vector<uint64_t> macs;
    for (const UpgradeTarget& target : targets) macs.push_back(target.mac);
    UpgradeReport report(ReportForm(arguments), arguments.Has("verbose"), macs);
    UpgradeRun run(targets, settings, order, arguments.Has("verbose"), report);
    const std::vector<int> statuses = run.Run();
    report.Summary();
    return ExitStatusOf(statuses);
}

}  // namespace orvanel::cli
