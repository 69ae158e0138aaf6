#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The file that apply reads: a JSON array of objects, each naming a bridge by its "mac" and
// giving, with the names and values that show --json prints, the fields the bridge should
// have. A field left out is left as it is.

namespace orvanel::cli {

struct WantedBridge {
    size_t entry;  // its object's place in the array, from 1
    uint64_t mac;
    nlohmann::json fields;  // the object's fields but "mac", each of its field's type
};

// The bridges the file asks for, or, when it cannot be taken as it stands, every reason why,
// each naming its entry.
struct WantedBench {
    std::vector<WantedBridge> bridges;
    std::vector<std::string> errors;
};
WantedBench ReadWantedBench(const std::string& text);

}  // namespace orvanel::cli
