/*
 * Expands one --bench argument into the options of its N bridges. A first pass over the items
 * keeps what the bench itself needs and gathers the rest as text; after the address range is
 * checked, each bridge gets an item string of its own, which ParseBridgeOptions reads as if it had
 * been typed. Errors in the gathered items therefore come up there, not in the first pass.
 */
#include "BenchOptions.h"

#include <arpa/inet.h>

#include <stdexcept>

#include "MacAddress.h"
#include "OptionItems.h"
#include "platform/Ipv4.h"

namespace orvanel::bridgesim {

namespace {

const std::string kOption = "--bench";
constexpr uint64_t kBenchMacBase = 0x02564CBE0000;
// Keeps k within the low 16 bits, which are zero in kBenchMacBase, so that adding k never carries
// into the upper four bytes.
constexpr unsigned kMostBenchBridges = 0xFFFF;
constexpr unsigned kLongestPrefix = 30;  // a network with room for a bridge

}  // namespace

uint64_t BenchMac(unsigned k) {
    return kBenchMacBase + k;
}

Bench ParseBench(const std::string& argument, unsigned bridgesBefore) {
    const std::vector<OptionItem> items = SplitItems(argument);
    if (items.empty()) throw std::invalid_argument("--bench '' lacks the number of bridges");
    // All benches share one range of k: with 65000 bridges before this bench, at most 535 are left
    // for it.
    const uint64_t count = Required(
        kOption, items[0], ParseNumber(items[0].text, 1, kMostBenchBridges - bridgesBefore));
    Bench bench{};
    bool haveAddress = false;
    std::string shared;  // the items that every bridge takes as they are
    bool hasLoader = false;
    std::optional<uint32_t> seed;
    for (size_t i = 1; i < items.size(); ++i) {
        const OptionItem& item = items[i];
        if (item.key == "address") {
            // Without a slash, find gives npos and substr takes the whole value as the address;
            // the prefix stays empty and Required rejects the item.
            const size_t slash = item.value.find('/');
            const auto address = platform::ParseIpv4(item.value.substr(0, slash));
            const auto prefix = slash == std::string::npos
                                    ? std::nullopt
                                    : ParseNumber(item.value.substr(slash + 1), 1, kLongestPrefix);
            bench.firstAddress = Required(kOption, item, address);
            bench.prefixLength = static_cast<unsigned>(Required(kOption, item, prefix));
            haveAddress = true;
        } else if (item.key == "device" && !item.value.empty()) {
            bench.device = item.value;
        } else if (item.key == "seed") {
            seed = static_cast<uint32_t>(
                Required(kOption, item, ParseNumber(item.value, 0, UINT32_MAX)));
        } else if (item.key == "mac") {
            // Each bridge's MAC is derived from its count, so one given here would clash with the
            // mac= put in front of the shared items.
            throw BadItem(kOption, item);
        } else {
            hasLoader = hasLoader || item.key == "loader";
            shared += "," + item.text;
        }
    }
    if (!haveAddress || bench.device.empty())
        throw std::invalid_argument("--bench '" + argument + "' lacks address= or device=");

    // Counted in host order; neither the network's own address nor its broadcast address.
    const uint32_t hostMask = (uint32_t{1} << (32 - bench.prefixLength)) - 1;
    const uint32_t first = ntohl(bench.firstAddress);
    // With /30 the mask is 3: from host 1, two bridges give 1 + 2 = 3 and fit as hosts 1 and 2,
    // while three give 4 and are refused. The sum is 64 bits wide, so a large count cannot wrap.
    if ((first & hostMask) == 0 || (first & hostMask) + count > hostMask)
        throw std::invalid_argument(
            "--bench '" + argument + "': the addresses " +
            platform::FormatIpv4(bench.firstAddress) + " to " +
            platform::FormatIpv4(htonl(first + static_cast<uint32_t>(count) - 1)) +
            " are not all hosts of its /" + std::to_string(bench.prefixLength) + " network");
    for (uint32_t i = 0; i < count; ++i) {
        std::string bridge = "mac=" + FormatMac(BenchMac(bridgesBefore + i + 1)) +
                             ",address=" + platform::FormatIpv4(htonl(first + i)) + shared;
        // A seed given without a loader is passed on too, so that ParseBridgeOptions gets to see
        // it. Counting past UINT32_MAX goes on from 0.
        if (hasLoader || seed)
            bridge += ",seed=" + std::to_string(static_cast<uint32_t>(seed.value_or(1) + i));
        bench.bridges.push_back(ParseBridgeOptions(bridge, kOption));
    }
    return bench;
}

}  // namespace orvanel::bridgesim
