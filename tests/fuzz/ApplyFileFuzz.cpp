// Files for orvanelctl apply of any bytes: reading never fails hard. A file taken whole names
// each bridge once by a MAC that reads back the same, keeps "mac" out of the fields, and makes
// at most one bridge active; a file refused says why.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "FuzzInput.h"
#include "bridges/BridgeEntry.h"
#include "cli/ApplyFile.h"
#include "cli/MacArgument.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace orvanel;
    using namespace orvanel::cli;
    const WantedBench bench =
        ReadWantedBench(std::string(reinterpret_cast<const char*>(data), size));
    for (const std::string& error : bench.errors) fuzz::Check(!error.empty());
    if (!bench.errors.empty()) return 0;
    std::set<uint64_t> macs;
    int active = 0;
    for (const WantedBridge& bridge : bench.bridges) {
        fuzz::Check(macs.insert(bridge.mac).second);
        fuzz::Check(ParseMac(MacText(bridge.mac)) == bridge.mac);
        fuzz::Check(bridge.fields.is_object() && !bridge.fields.contains("mac"));
        active += bridge.fields.value("active", false);
    }
    fuzz::Check(active <= 1);
    return 0;
}
