#include "BridgeOptions.h"

#include <charconv>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "Ipv4.h"
#include "MacAddress.h"

namespace orvanel::bridgesim {

namespace {

// Keeps every timer sum far from the clock's range.
constexpr uint64_t kLongestDelayMs = 24 * 60 * 60 * 1000;

std::invalid_argument BadItem(const std::string& item) {
    return std::invalid_argument("bad item '" + item + "' in --bridge");
}

// Decimal, or hex after 0x.
uint64_t ParseNumber(const std::string& item, std::string_view text, uint64_t min, uint64_t max) {
    int base = 10;
    if (text.starts_with("0x") || text.starts_with("0X")) {
        text.remove_prefix(2);
        base = 16;
    }
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size() || value < min || value > max)
        throw BadItem(item);
    return value;
}

template <typename T>
T Required(const std::string& item, const std::optional<T>& value) {
    if (!value) throw BadItem(item);
    return *value;
}

}  // namespace

BridgeOptions ParseBridgeOptions(const std::string& argument) {
    BridgeOptions options;
    bool haveMac = false;
    bool haveAddress = false;
    std::istringstream items(argument);
    std::string item;
    while (std::getline(items, item, ',')) {
        const size_t equals = item.find('=');
        const std::string key = item.substr(0, equals);
        const std::string value = equals == std::string::npos ? "" : item.substr(equals + 1);
        const auto number = [&](uint64_t min, uint64_t max) {
            return ParseNumber(item, value, min, max);
        };
        if (key == "mac") {
            options.mac = Required(item, ParseMac(value));
            haveMac = true;
        } else if (key == "address") {
            options.address = Required(item, platform::ParseIpv4(value));
            haveAddress = true;
        } else if (key == "bitrate") {
            options.bitrate = static_cast<uint16_t>(number(0, 0xFFFF));
        } else if (key == "bus") {
            options.busId = number(0, UINT64_MAX);
        } else if (key == "version") {
            options.version = static_cast<uint16_t>(number(0, 0xFFFF));
        } else if (key == "build") {
            options.build = static_cast<uint32_t>(number(0, 0xFFFFFF));
        } else if (key == "static") {
            options.staticAddress = Required(item, platform::ParseIpv4(value));
        } else if (key == "switch") {
            options.staticSwitch = static_cast<uint8_t>(number(0, 15));
        } else if (key == "period") {
            options.period = std::chrono::milliseconds(number(10, kLongestDelayMs));
        } else if (key == "late") {
            options.late = std::chrono::milliseconds(number(0, kLongestDelayMs));
        } else if (item == "answer=second") {
            options.answerSecond = true;
        } else if (item == "silent") {
            options.silent = true;
        } else if (item == "close") {
            options.closeOnRequest = true;
        } else {
            throw BadItem(item);
        }
    }
    if (!haveMac || !haveAddress)
        throw std::invalid_argument("--bridge '" + argument + "' lacks mac= or address=");
    return options;
}

}  // namespace orvanel::bridgesim
