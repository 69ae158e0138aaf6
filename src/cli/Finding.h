#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace orvanel::cli {

// Something that doctor found keeping the bridges' heartbeats or their upgrades away: a code
// that scripts may rely on, what was found in plain words, and what to do about it.
struct Finding {
    std::string code;
    std::string text;
    std::string fix;

    nlohmann::json Json() const { return {{"code", code}, {"text", text}, {"fix", fix}}; }
};

}  // namespace orvanel::cli
