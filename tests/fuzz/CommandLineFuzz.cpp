// Command lines of any shape: parsing ends in a consistent record and shows the usage
// message at most once.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "app/CommandLine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace orvanel;
    std::vector<std::string> arguments = fuzz::Words(data, size);
    arguments.insert(arguments.begin(), "orvanel");
    int usages = 0;
    CommandLineOptions info([&usages] { ++usages; });
    // Paths of odd length count as existing files, so both readings of a "/" word are tried.
    ParseCommandLine(info, arguments, [](const std::string& path) { return path.size() % 2 == 1; });
    if (usages > 1 || (usages == 1) != info.usageShown) __builtin_trap();
    if (info.startYGiven && !info.startXGiven) __builtin_trap();
    return 0;
}
