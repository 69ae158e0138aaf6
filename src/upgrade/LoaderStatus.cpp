/*
 * Turns the server's states, outcomes and errors into the short texts that the user reads. The
 * text functions keep no state and build each result from their arguments alone. ReadImageOrSayWhy
 * goes further: it reads the file and, on failure, hands the matching text to the view itself.
 */
#include "upgrade/LoaderStatus.h"

#include <cstdio>
#include <filesystem>
#include <utility>
#include <variant>

#include "platform/Socket.h"
#include "upgrade/LoaderView.h"

namespace orvanel {

const char* const kInvalidImageText = "Invalid Image...";
const char* const kNoInterfaceText = "No network interface";
const char* const kNotBackText = "Done: bridge did not come back";
const char* const kUnreachableAddressText =
    "Chosen static IP address will not be reachable on this PC.";

std::string StatusText(LoaderState state, int32_t blockNumber, int32_t blockCount) {
    switch (state) {
        case Idle:
            return "Idle";
        case WaitingForBridge:
            return "Waiting for Bridge...";
        case WaitingForRrq:
            return "Waiting for RRQ...";
        case Loading:
        case LastBlockSent: {
            // Tested for both states, so an image of a single block shows the button text too, not
            // a count of 1/1.
            if (blockNumber == 1) return "Release bridge button...";
            // Two numbers of at most 11 characters each make the longest text 41 characters, 42
            // with its terminating zero.
            char text[48];
            std::snprintf(text, sizeof text, "Loading, block %d/%d...", blockNumber, blockCount);
            return text;
        }
        case Done:
            return "Done";
    }
    return {};
}

std::string UpgradedText(const std::string& version, bool unchanged) {
    return "Done: firmware " + version + (unchanged ? ", unchanged" : "");
}

std::string NoAnswerText(int32_t blockNumber) {
    return "No answer from bridge at block " + std::to_string(blockNumber);
}

std::string ImageFailureText(const ImageFailure& failure, const std::string& fileName) {
    switch (failure.reason) {
        case ImageFailure::CannotOpen:
            // An empty name fails to open like a missing file and arrives with the same reason;
            // only the name tells the two apart.
            if (fileName.empty()) return "No file chosen";
            return "Cannot open " + std::filesystem::path(fileName).filename().string();
        case ImageFailure::Empty:
            return kInvalidImageText;
        case ImageFailure::TooLong:
            return "Size " + std::to_string(failure.fileLength) + ", max " +
                   std::to_string(FirmwareImage::kMaxLength);
    }
    return {};
}

std::optional<FirmwareImage> ReadImageOrSayWhy(const std::string& fileName, LoaderView& view) {
    auto read = ReadFirmwareImage(fileName);
    // Moved out of the local result, so that up to 262144 bytes change owner without a copy.
    if (auto* image = std::get_if<FirmwareImage>(&read)) return std::move(*image);
    view.ShowStatus(ImageFailureText(std::get<ImageFailure>(read), fileName));
    return std::nullopt;
}

// Short enough for the status field, which shows one line of about twenty characters.
std::string PortProblemText(uint16_t port, int error) {
    // Two kinds of error get words of their own; what is left shows its bare number.
    const std::string number = std::to_string(port);
    if (platform::IsNoRight(error)) return "No right to port " + number;
    if (platform::IsAddressInUse(error)) return "Port " + number + " in use";
    return "Port " + number + " error " + std::to_string(error);
}

}  // namespace orvanel
