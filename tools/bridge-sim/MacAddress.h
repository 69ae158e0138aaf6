#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvanel::bridgesim {

// A MAC address held as a 48-bit number, its first octet the most significant; a bridge uses
// that number as the client identifier in the headers it sends. The text form is
// AA-BB-CC-00-00-05.
std::optional<uint64_t> ParseMac(std::string_view text);
std::string FormatMac(uint64_t mac);

}  // namespace orvanel::bridgesim
