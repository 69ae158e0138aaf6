/*
 * Turns one bridge argument into a BridgeOptions, starting from the defaults and overwriting a
 * field for an item that sets one. SplitItems cuts the argument, and Required turns a value that
 * does not parse into the exception for its item. Items for the boot loader are collected as text
 * and put together only after the loop, so loader= may stand before or after mac= and the items
 * passed on.
 */
#include "BridgeOptions.h"

#include <stdexcept>

#include "BootLoaderOptions.h"
#include "BusTraffic.h"
#include "MacAddress.h"
#include "OptionItems.h"
#include "platform/Ipv4.h"

namespace orvanel::bridgesim {

BridgeOptions ParseBridgeOptions(const std::string& argument, const std::string& option) {
    BridgeOptions options;
    // An all-zero MAC parses to 0, which is also the default, so the value alone cannot show
    // whether the item was given.
    bool haveMac = false;
    bool haveAddress = false;
    std::string loaderItems;  // what the boot loader gets besides the bridge's MAC
    for (const OptionItem& item : SplitItems(argument)) {
        // The range also keeps the narrowing casts below lossless: for a uint16_t field 65535
        // passes, and 65536 is refused before the cast could turn it into 0.
        const auto number = [&](uint64_t min, uint64_t max) {
            return Required(option, item, ParseNumber(item.value, min, max));
        };
        if (item.key == "mac") {
            options.mac = Required(option, item, ParseMac(item.value));
            haveMac = true;
        } else if (item.key == "address") {
            options.address = Required(option, item, platform::ParseIpv4(item.value));
            haveAddress = true;
        } else if (item.key == "bitrate") {
            options.bitrate = static_cast<uint16_t>(number(0, 0xFFFF));
        } else if (item.key == "bus") {
            options.busId = number(0, UINT64_MAX);
        } else if (item.key == "version") {
            options.version = static_cast<uint16_t>(number(0, 0xFFFF));
        } else if (item.key == "upgraded-version") {
            options.upgradedVersion = static_cast<uint16_t>(number(0, 0xFFFF));
        } else if (item.key == "build") {
            options.build = static_cast<uint32_t>(number(0, 0xFFFFFF));
        } else if (item.key == "upgraded-build") {
            options.upgradedBuild = static_cast<uint32_t>(number(0, 0xFFFFFF));
        } else if (item.key == "static") {
            options.staticAddress = Required(option, item, platform::ParseIpv4(item.value));
        } else if (item.key == "switch") {
            options.staticSwitch = static_cast<uint8_t>(number(0, 15));
        } else if (item.key == "period") {
            options.period = std::chrono::milliseconds(number(10, kLongestDelayMs));
        } else if (item.key == "traffic") {
            options.traffic = static_cast<uint32_t>(number(0, BusTraffic::kMostFramesPerSecond));
        } else if (item.key == "late") {
            options.late = std::chrono::milliseconds(number(0, kLongestDelayMs));
        } else if (item.text == "answer=second") {
            // From here on some branches match the whole item instead of its key, so
            // "answer=first" or "silent=1" reaches the final branch and is refused.
            options.answerSecond = true;
        } else if (item.text == "silent") {
            options.silent = true;
        } else if (item.text == "close") {
            options.closeOnRequest = true;
        } else if (item.text == "reset") {
            options.reset = BridgeOptions::Reset::Always;
        } else if (item.text == "reset=once") {
            options.reset = BridgeOptions::Reset::Once;
        } else if (item.text == "button") {
            options.button = true;
        } else if (item.key == "loader") {
            // A device name never holds a colon; a path may.
            const size_t colon = item.value.rfind(':');
            // Refuses a missing colon, an empty path and an empty device name.
            if (colon == std::string::npos || colon == 0 || colon + 1 == item.value.size())
                throw BadItem(option, item);
            // "/proc/7/fd/3:boot" gives the namespace /proc/7/fd/3 and adds ",device=boot". The
            // leading comma lets the text follow the MAC that is put in front after the loop.
            options.loaderNamespace = item.value.substr(0, colon);
            loaderItems += ",device=" + item.value.substr(colon + 1);
        } else if (item.key == "image" || item.key == "drop-ack" || item.key == "repeat-ack" ||
                   item.key == "drop-block" || item.key == "drop-offer" || item.key == "loss" ||
                   item.key == "seed" || item.key == "delay" || item.key == "restart-after" ||
                   item.key == "timeout") {
            // Passed on as given; the values are first looked at by ParseBootLoaderOptions below.
            loaderItems += "," + item.text;
        } else {
            throw BadItem(option, item);
        }
    }
    if (!haveMac || !haveAddress)
        throw std::invalid_argument(option + " '" + argument + "' lacks mac= or address=");
    // Holds text once loader= or an item passed on was seen. An item such as seed=5 without
    // loader= would have no namespace to run a boot loader in.
    if (!loaderItems.empty()) {
        if (options.loaderNamespace.empty())
            throw std::invalid_argument(option + " '" + argument + "' lacks loader=");
        // The MAC is final only now. With mac=AA-BB-CC-00-00-05, "loader=/proc/7/fd/3:boot,seed=5"
        // becomes "mac=AA-BB-CC-00-00-05,device=boot,seed=5".
        options.loaderItems = "mac=" + FormatMac(options.mac) + loaderItems;
        ParseBootLoaderOptions(options.loaderItems);  // so that a bad item fails at the start
    }
    return options;
}

}  // namespace orvanel::bridgesim
