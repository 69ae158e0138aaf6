#pragma once

#include <string>
#include <utility>
#include <vector>

#include "support/NetLab.h"

namespace orvanel::test {

// A PC with two links to one host of simulated bridges, so that a bench of more bridges than
// one test network holds is heard on both:
//   pc 198.51.100.1/24 -- bridges 198.51.100.2/24
//   pc 203.0.113.1/24  -- bridges 203.0.113.2/24
struct BenchLab {
    BenchLab() { lab.WaitForCarriers(); }

    // The simulator's --bench options for `count` bridges (at most 490): the first half on the
    // first link, the rest on the second, each half's addresses from .10 on. Every bridge also
    // takes the items, if any (such as "period=100").
    std::vector<std::string> BenchOptions(size_t count, const std::string& items = "") const {
        const size_t onFirstLink = (count + 1) / 2;
        const std::string more = items.empty() ? "" : "," + items;
        std::vector<std::string> options = {
            "--bench", std::to_string(onFirstLink) +
                           ",address=198.51.100.10/24,device=" + linkA.second + more};
        if (count > onFirstLink)
            options.insert(options.end(), {"--bench", std::to_string(count - onFirstLink) +
                                                          ",address=203.0.113.10/24,device=" +
                                                          linkB.second + more});
        return options;
    }

    NetLab lab;
    NetNamespace& pc = lab.AddHost();
    NetNamespace& bridges = lab.AddHost();
    std::pair<std::string, std::string> linkA =
        lab.Link(pc, "198.51.100.1/24", bridges, "198.51.100.2/24");
    std::pair<std::string, std::string> linkB =
        lab.Link(pc, "203.0.113.1/24", bridges, "203.0.113.2/24");
};

}  // namespace orvanel::test
