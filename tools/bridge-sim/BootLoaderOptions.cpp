/*
 * Goes through the comma-separated items in order and stores each value in the options field for
 * its key. Fields without an item keep the defaults of BootLoaderOptions, and a repeated key
 * overwrites the earlier value. What must be present is checked only after the last item, so the
 * order of the items does not matter.
 */
#include "BootLoaderOptions.h"

#include <cstdint>
#include <stdexcept>

#include "MacAddress.h"
#include "OptionItems.h"

namespace orvanel::bridgesim {

namespace {

// Also the bridge's loader items pass through here, so the messages name no single option.
const std::string kOption = "the boot loader's items";

}  // namespace

BootLoaderOptions ParseBootLoaderOptions(const std::string& argument) {
    BootLoaderOptions options;
    for (const OptionItem& item : SplitItems(argument)) {
        // Runs only in the branches that call it, so other items are not read as numbers. The
        // range starts at 1, the first DATA block of a transfer, and ends where 16 bits do, so the
        // cast loses nothing.
        const auto block = [&] {
            return static_cast<uint16_t>(
                Required(kOption, item, ParseNumber(item.value, 1, 0xFFFF)));
        };
        // An empty value fails this condition and falls through to the last branch, which reports
        // the item.
        if (item.key == "device" && !item.value.empty()) {
            options.device = item.value;
        } else if (item.key == "image" && !item.value.empty()) {
            options.image = item.value;
        } else if (item.key == "mac") {
            options.mac = Required(kOption, item, ParseMac(item.value));
        } else if (item.key == "drop-ack") {
            options.dropAck = block();
        } else if (item.key == "repeat-ack") {
            options.repeatAck = block();
        } else if (item.key == "drop-block") {
            options.dropBlock = block();
        } else if (item.key == "drop-offer") {
            // A count of replies, not a percentage as for loss; 0 drops none.
            options.dropOffers =
                static_cast<unsigned>(Required(kOption, item, ParseNumber(item.value, 0, 100)));
        } else if (item.key == "loss") {
            options.lossPercent =
                static_cast<unsigned>(Required(kOption, item, ParseNumber(item.value, 0, 100)));
        } else if (item.key == "seed") {
            options.seed = static_cast<uint32_t>(
                Required(kOption, item, ParseNumber(item.value, 0, UINT32_MAX)));
        } else if (item.key == "delay") {
            options.delay = std::chrono::milliseconds(
                Required(kOption, item, ParseNumber(item.value, 0, kLongestDelayMs)));
        } else if (item.key == "restart-after") {
            options.restartAfter = block();
        } else if (item.key == "timeout") {
            // Starts at 1, unlike delay, where 0 means no pause: a time-out of 0 would be over
            // before the first wait.
            options.timeout = std::chrono::milliseconds(
                Required(kOption, item, ParseNumber(item.value, 1, kLongestDelayMs)));
        } else {
            throw BadItem(kOption, item);
        }
    }
    if (options.device.empty() || options.image.empty())
        throw std::invalid_argument("the boot loader's items '" + argument +
                                    "' lack device= or image=");
    return options;
}

}  // namespace orvanel::bridgesim
