// orvanelctl's words of any shape: parsing either refuses them as a usage error or gives
// options that the command takes; a MAC it reads is shown and read back the same; seconds are
// within their bounds; a whole number is taken only as a minus and digits that say it.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "bridges/BridgeEntry.h"
#include "cli/Arguments.h"
#include "cli/MacArgument.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace orvanel;
    using namespace orvanel::cli;
    const std::vector<std::string> words = fuzz::Words(data, size);
    const std::vector<KnownOption> known = {
        {"wait", true}, {"json", false}, {"bus", true}, {"yes", false}};
    Arguments arguments;
    try {
        arguments = ParseArguments(words, known);
    } catch (const UsageError&) {
        return 0;
    }
    for (const auto& [name, value] : arguments.options)
        if (name != "wait" && name != "json" && name != "bus" && name != "yes") __builtin_trap();
    for (const auto& operand : arguments.operands)
        if (const auto mac = ParseMac(operand); mac && ParseMac(MacText(*mac)) != mac)
            __builtin_trap();
    try {
        const auto wait = SecondsOption(arguments, "wait", std::chrono::seconds(2));
        if (wait.count() < 0 || wait > std::chrono::hours(24)) __builtin_trap();
    } catch (const UsageError&) {
    }
    if (!arguments.Has("bus")) return 0;
    try {
        const int64_t number = WholeNumberOption(arguments, "bus");
        const std::string& text = arguments.options.at("bus");
        if (text.find_first_not_of("-0123456789") != std::string::npos ||
            std::stoll(text) != number)
            __builtin_trap();
    } catch (const UsageError&) {
    }
    return 0;
}
