/*
 * Prepares a pair of "ip" commands for each bridge address, an "addr add" and the "addr del" that
 * undoes it. Every address is checked against the interface table before the first command runs,
 * so a clash changes nothing. The additions then go in one batch, and the destructor runs the
 * deletions.
 */
#include "BenchAddresses.h"

#include <algorithm>
#include <stdexcept>

#include "IpCommand.h"
#include "platform/InterfaceTable.h"
#include "platform/Ipv4.h"

namespace orvanel::bridgesim {

BenchAddresses::BenchAddresses(const std::vector<Bench>& benches) {
    const std::vector<platform::InterfaceRow> existing = platform::ReadInterfaceTable();
    std::vector<std::string> additions;
    for (const Bench& bench : benches) {
        for (const BridgeOptions& bridge : bench.bridges) {
            const std::string address = platform::FormatIpv4(bridge.address);
            if (std::any_of(existing.begin(), existing.end(),
                            [&](const auto& row) { return row.address == bridge.address; }))
                throw std::runtime_error(address + " is on an interface already");
            const std::string onDevice =
                address + "/" + std::to_string(bench.prefixLength) + " dev " + bench.device;
            additions.push_back("addr add " + onDevice);
            removals_.insert(removals_.begin(), "addr del " + onDevice);
        }
    }
    // Some additions may have worked before one failed. A constructor that throws gets no
    // destructor call, so the removals have to run here.
    if (!RunIp(additions)) {
        RunIp(removals_);
        throw std::runtime_error("cannot add the bench bridges' addresses");
    }
}

BenchAddresses::~BenchAddresses() {
    RunIp(removals_);
}

}  // namespace orvanel::bridgesim
