#include "BridgeOptions.h"

#include <stdexcept>

#include "Ipv4.h"
#include "MacAddress.h"
#include "OptionItems.h"

namespace orvanel::bridgesim {

namespace {

const std::string kOption = "--bridge";

}  // namespace

BridgeOptions ParseBridgeOptions(const std::string& argument) {
    BridgeOptions options;
    bool haveMac = false;
    bool haveAddress = false;
    for (const OptionItem& item : SplitItems(argument)) {
        const auto number = [&](uint64_t min, uint64_t max) {
            return Required(kOption, item, ParseNumber(item.value, min, max));
        };
        if (item.key == "mac") {
            options.mac = Required(kOption, item, ParseMac(item.value));
            haveMac = true;
        } else if (item.key == "address") {
            options.address = Required(kOption, item, platform::ParseIpv4(item.value));
            haveAddress = true;
        } else if (item.key == "bitrate") {
            options.bitrate = static_cast<uint16_t>(number(0, 0xFFFF));
        } else if (item.key == "bus") {
            options.busId = number(0, UINT64_MAX);
        } else if (item.key == "version") {
            options.version = static_cast<uint16_t>(number(0, 0xFFFF));
        } else if (item.key == "build") {
            options.build = static_cast<uint32_t>(number(0, 0xFFFFFF));
        } else if (item.key == "static") {
            options.staticAddress = Required(kOption, item, platform::ParseIpv4(item.value));
        } else if (item.key == "switch") {
            options.staticSwitch = static_cast<uint8_t>(number(0, 15));
        } else if (item.key == "period") {
            options.period = std::chrono::milliseconds(number(10, kLongestDelayMs));
        } else if (item.key == "late") {
            options.late = std::chrono::milliseconds(number(0, kLongestDelayMs));
        } else if (item.text == "answer=second") {
            options.answerSecond = true;
        } else if (item.text == "silent") {
            options.silent = true;
        } else if (item.text == "close") {
            options.closeOnRequest = true;
        } else {
            throw BadItem(kOption, item);
        }
    }
    if (!haveMac || !haveAddress)
        throw std::invalid_argument("--bridge '" + argument + "' lacks mac= or address=");
    return options;
}

}  // namespace orvanel::bridgesim
