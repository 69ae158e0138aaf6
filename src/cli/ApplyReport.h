#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/ApplyPlan.h"

// What apply tells of each bridge, and in all: as lines, or as one JSON document.

namespace orvanel::cli {

struct BridgeReport {
    enum Result { Unchanged, Pending, Changed, Failed };
    uint64_t mac;
    Result result;
    // Pending: the changes that apply would make; Changed: those made and read back; Failed:
    // those made before the failure.
    std::vector<FieldChange> changes = {};
    std::string failure = {};
};

// check: the plan, with nothing sent.
void PrintReports(const std::vector<BridgeReport>& reports, bool check, bool json);

}  // namespace orvanel::cli
