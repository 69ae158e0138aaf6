/*
 * Puts what apply did, or would do, to each bridge into words. PrintReports chooses the form: text
 * gets one line per bridge from Line and then a summary, while JSON gets one document whose
 * objects come from Json. Both forms take the result's word from ResultName and the same counts,
 * so they agree with each other. Nothing is kept between calls; the output follows from the
 * reports and the two flags.
 */
#include "cli/ApplyReport.h"

#include <algorithm>

#include "cli/Output.h"

namespace orvanel::cli {

namespace {

// These words are also the JSON keys of the totals, so changing one changes what scripts read.
// Without a default label, a compiler can warn about an enumerator that has no case.
const char* ResultName(BridgeReport::Result result) {
    switch (result) {
        case BridgeReport::Unchanged:
            return "unchanged";
        case BridgeReport::Pending:
            return "pending";
        case BridgeReport::Changed:
            return "changed";
        case BridgeReport::Failed:
            return "failed";
    }
    return "";
}

// A value as a line shows it: a string without its quotes.
std::string ValueText(const nlohmann::json& value) {
    // dump() would put quotes around a string; for other values it gives the bare JSON text, such
    // as 250, true or null.
    return value.is_string() ? value.get<std::string>() : value.dump();
}

// "bitRate 125 -> 250  bus 3 -> 7"
std::string ChangesText(const std::vector<FieldChange>& changes) {
    std::string text;
    for (const FieldChange& change : changes)
        text += (text.empty() ? "" : "  ") + change.field + " " + ValueText(change.before) +
                " -> " + ValueText(change.after);
    return text;
}

std::string Line(const BridgeReport& report) {
    std::string line = MacText(report.mac) + "  " + ResultName(report.result);
    if (report.result == BridgeReport::Failed) {
        // The reason comes first. The changes in brackets had already been made on the bridge, so
        // a failed bridge may still differ from before.
        line += "  " + report.failure;
        if (!report.changes.empty())
            line += "  (changed before: " + ChangesText(report.changes) + ")";
    } else if (!report.changes.empty()) {
        line += "  " + ChangesText(report.changes);
    }
    return line;
}

nlohmann::json Json(const BridgeReport& report) {
    // Made an array from the start, so that a report without changes prints [] and not null.
    nlohmann::json changes = nlohmann::json::array();
    for (const FieldChange& change : report.changes)
        changes.push_back({{"field", change.field}, {"old", change.before}, {"new", change.after}});
    nlohmann::json object = {
        {"mac", MacText(report.mac)}, {"result", ResultName(report.result)}, {"changes", changes}};
    // The key exists for failed bridges only, so its presence alone marks a failure.
    if (report.result == BridgeReport::Failed) object["error"] = report.failure;
    return object;
}

}  // namespace

void PrintReports(const std::vector<BridgeReport>& reports, bool check, bool json) {
    const auto count = [&reports](BridgeReport::Result result) {
        return std::count_if(reports.begin(), reports.end(),
                             [result](const BridgeReport& r) { return r.result == result; });
    };
    // The results that the totals name, in printing order. A count of zero is still printed, so
    // scripts find the same keys on each run in the same mode.
    const std::vector<BridgeReport::Result> counted =
        check ? std::vector{BridgeReport::Unchanged, BridgeReport::Pending}
              : std::vector{BridgeReport::Unchanged, BridgeReport::Changed, BridgeReport::Failed};
    if (json) {
        nlohmann::json bridges = nlohmann::json::array();
        for (const BridgeReport& report : reports) bridges.push_back(Json(report));
        nlohmann::json document = {{"bridges", bridges}};
        for (const auto result : counted) document[ResultName(result)] = count(result);
        return PrintJson(document);
    }
    for (const BridgeReport& report : reports) PrintLine(Line(report));
    std::string summary =
        std::to_string(reports.size()) + (reports.size() == 1 ? " bridge:" : " bridges:");
    // The first count follows the colon, later ones a comma: "3 bridges: 1 unchanged, 2 changed, 0
    // failed".
    for (const auto result : counted)
        summary += std::string(result == counted.front() ? " " : ", ") +
                   std::to_string(count(result)) + " " + ResultName(result);
    PrintLine(summary + (check ? "; nothing sent" : ""));
}

}  // namespace orvanel::cli
