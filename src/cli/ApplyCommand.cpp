#include <algorithm>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>

#include "cli/ApplyFile.h"
#include "cli/ApplyPlan.h"
#include "cli/ApplyReport.h"
#include "cli/BridgeSession.h"
#include "cli/CommandSupport.h"
#include "cli/Commands.h"
#include "cli/ExitStatus.h"
#include "cli/Output.h"
#include "platform/Files.h"

// orvanelctl apply: a bench's wanted settings from a file. Every bridge of the file is heard
// and read, and every change checked by the window's rules, before anything is sent; then
// only what differs is stored, a bridge after another, each store read back as set does.

namespace orvanel::cli {

namespace {

using Clock = BridgeSession::Clock;

// A reason why nothing is sent, with the exit status it gives; a question is one that --yes
// answers.
struct Problem {
    int status;
    std::string text;
    bool question = false;
};

// The text with the bridge's MAC before each of its lines.
std::string Named(uint64_t mac, const std::string& text) {
    std::istringstream lines(text);
    std::string named;
    for (std::string line; std::getline(lines, line);)
        named += (named.empty() ? "" : "\n") + MacText(mac) + ": " + line;
    return named;
}

// The file's text, or standard input's for "-"; nothing when it cannot be read, once told why.
std::optional<std::string> ReadFileOperand(const std::string& path) {
    if (path == "-") return std::string(std::istreambuf_iterator<char>(std::cin), {});
    std::error_code reason;
    auto text = platform::ReadWholeFile(path, reason);
    if (!text) PrintDiagnostic("cannot read " + path + ": " + reason.message());
    return text;
}

// The file's bridges as heard by the deadline: listening ends once every one is.
std::map<uint64_t, BridgeEntry> HearBridges(BridgeSession& session,
                                            const std::vector<WantedBridge>& wanted,
                                            Clock::time_point deadline) {
    std::map<uint64_t, BridgeEntry> heard;
    do {
        for (const BridgeEntry& bridge : session.core().bridges())
            if (std::any_of(wanted.begin(), wanted.end(),
                            [&bridge](const WantedBridge& w) { return w.mac == bridge.mac; }))
                heard[bridge.mac] = bridge;
    } while (heard.size() < wanted.size() && session.NextEvent(deadline));
    return heard;
}

// The bridge's reply to the query; else nothing, and the problem.
std::optional<BridgeEvent> AskBridge(BridgeSession& session, uint64_t mac, Query query,
                                     std::vector<Problem>& problems) {
    const auto reply = session.AskAndWait(mac, query);
    if (!reply)
        problems.push_back({kBridgeNotFound, NotHeardText(mac)});
    else if (std::holds_alternative<NoReply>(*reply) ||
             std::holds_alternative<TransportFailed>(*reply))
        problems.push_back({kFailed, Named(mac, NoAnswerText(*reply))});
    else
        return reply;
    return std::nullopt;
}

// The bridge's fields as show --json prints them. The static address and the firmware are
// asked from it only where the entry gives one of their fields.
std::optional<nlohmann::json> ReadReported(BridgeSession& session, const BridgeEntry& bridge,
                                           const WantedBridge& wanted,
                                           std::vector<Problem>& problems) {
    nlohmann::json reported = Describe(session, bridge).Json();
    const auto gives = [&wanted](const char* a, const char* b) {
        return wanted.fields.contains(a) || wanted.fields.contains(b);
    };
    if (gives("staticIp", "staticIpEnabled")) {
        const auto reply = AskBridge(session, bridge.mac, Query::StaticIp, problems);
        if (!reply) return std::nullopt;
        AddStaticAddress(reported, std::get<StaticIpRead>(*reply).reply);
    }
    if (gives("firmwareVersion", "firmwareBuild")) {
        const auto reply = AskBridge(session, bridge.mac, Query::FirmwareVersion, problems);
        if (!reply) return std::nullopt;
        AddFirmware(reported, std::get<FirmwareVersionRead>(*reply).reply);
    }
    return reported;
}

// Every bridge of the file heard, read and planned, or the problems that keep anything from
// being sent.
std::vector<BridgePlan> PlanBench(BridgeSession& session, const std::vector<WantedBridge>& wanted,
                                  const std::map<uint64_t, BridgeEntry>& heard,
                                  BridgeCore::Answer answer, std::vector<Problem>& problems) {
    const auto madeActive = std::find_if(wanted.begin(), wanted.end(), [](const WantedBridge& w) {
        return w.fields.value("active", false);
    });
    std::vector<BridgePlan> plans;
    for (const WantedBridge& bridge : wanted) {
        const auto found = heard.find(bridge.mac);
        if (found == heard.end()) {
            problems.push_back({kBridgeNotFound, NotHeardText(bridge.mac)});
            continue;
        }
        const auto reported = ReadReported(session, found->second, bridge, problems);
        if (!reported) continue;
        const PlanContext context{session.core(), answer,
                                  madeActive != wanted.end() && madeActive->mac != bridge.mac};
        BridgePlan plan = PlanBridge(bridge, found->second, *reported, context);
        for (const Refusal& refusal : plan.refusals)
            problems.push_back({kUsage, Named(bridge.mac, refusal.text), refusal.question});
        plans.push_back(std::move(plan));
    }
    for (const std::string& shared : SharedSettings(plans)) problems.push_back({kUsage, shared});
    return plans;
}

// Every problem, and that nothing was sent. The status: a refused value's before a failed
// read's, and that before a bridge not heard.
int ReportProblems(const std::vector<Problem>& problems) {
    for (const Problem& problem : problems) PrintDiagnostic(problem.text);
    const auto any = [&problems](auto test) {
        return std::any_of(problems.begin(), problems.end(), test);
    };
    PrintDiagnostic(any([](const Problem& p) { return p.question; })
                        ? "nothing sent: add --yes to confirm"
                        : "nothing sent");
    if (any([](const Problem& p) { return p.status == kUsage; })) return kUsage;
    if (any([](const Problem& p) { return p.status == kFailed; })) return kFailed;
    return kBridgeNotFound;
}

BridgeReport PlannedReport(const BridgePlan& plan) {
    BridgeReport report{plan.bridge.mac,
                        plan.steps.empty() ? BridgeReport::Unchanged : BridgeReport::Pending};
    for (const ApplyStep& step : plan.steps)
        report.changes.insert(report.changes.end(), step.changes.begin(), step.changes.end());
    return report;
}

// One step, once the bridge is heard again after the stores before it; a bridge made active
// is read back from the settings.
StoreOutcome RunStep(BridgeSession& session, uint64_t mac, const ApplyStep& step,
                     BridgeCore::Answer answer) {
    const auto bridge = session.WaitForBridge(mac, Clock::now() + kBridgeWait);
    if (!bridge) return {kBridgeNotFound, NotHeardText(mac)};
    if (const auto* store = std::get_if<StoreRequest>(&step.action))
        return StoreAndReadBack(session, *bridge, *store, answer);
    if (const auto failure = session.core().SetActive(mac)) return {kFailed, *failure};
    if (!Describe(session, *bridge).active)
        return {kFailed, "the settings do not name " + MacText(mac) + " as the active bridge"};
    return {kDone, ""};
}

// The plan's steps in turn, up to the first that fails.
BridgeReport Apply(BridgeSession& session, const BridgePlan& plan, BridgeCore::Answer answer) {
    BridgeReport report{plan.bridge.mac,
                        plan.steps.empty() ? BridgeReport::Unchanged : BridgeReport::Changed};
    for (const ApplyStep& step : plan.steps) {
        const StoreOutcome outcome = RunStep(session, plan.bridge.mac, step, answer);
        if (outcome.status != kDone) {
            report.result = BridgeReport::Failed;
            report.failure = outcome.text;
            break;
        }
        report.changes.insert(report.changes.end(), step.changes.begin(), step.changes.end());
    }
    return report;
}

bool AnyIs(const std::vector<BridgeReport>& reports, BridgeReport::Result result) {
    return std::any_of(reports.begin(), reports.end(),
                       [result](const BridgeReport& r) { return r.result == result; });
}

}  // namespace

int RunApply(const Arguments& arguments) {
    if (arguments.operands.empty()) throw UsageError("missing FILE");
    if (arguments.operands.size() > 1)
        throw UsageError("unexpected operand '" + arguments.operands[1] + "'");
    const std::string& path = arguments.operands[0];
    const auto wait = SecondsOption(arguments, "wait", kBridgeWait);
    const auto text = ReadFileOperand(path);
    if (!text) return kUsage;
    const WantedBench bench = ReadWantedBench(*text);
    if (!bench.errors.empty()) {
        for (const std::string& error : bench.errors) PrintDiagnostic(path + ": " + error);
        return kUsage;
    }

    BridgeSession session(arguments.Has("verbose"));
    const auto heard = HearBridges(session, bench.bridges, Clock::now() + wait);
    if (heard.size() < bench.bridges.size() && session.transportFailure()) {
        PrintDiagnostic(*session.transportFailure());
        return kFailed;
    }
    const BridgeCore::Answer answer =
        arguments.Has("yes") ? BridgeCore::Answer::Yes : BridgeCore::Answer::NotAsked;
    std::vector<Problem> problems;
    const std::vector<BridgePlan> plans =
        PlanBench(session, bench.bridges, heard, answer, problems);
    if (!problems.empty()) return ReportProblems(problems);

    std::vector<BridgeReport> reports;
    const bool check = arguments.Has("check");
    for (const BridgePlan& plan : plans)
        reports.push_back(check ? PlannedReport(plan) : Apply(session, plan, answer));
    PrintReports(reports, check, arguments.Has("json"));
    if (AnyIs(reports, BridgeReport::Failed)) return kFailed;
    return AnyIs(reports, BridgeReport::Pending) ? kChangesPending : kDone;
}

}  // namespace orvanel::cli
