#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orvanel::cli {

// A MAC typed as the window shows it, "00-50-C2-00-00-21", or with colons; nothing when the
// text is not six two-digit hexadecimal octets.
std::optional<uint64_t> ParseMac(const std::string& text);

}  // namespace orvanel::cli
