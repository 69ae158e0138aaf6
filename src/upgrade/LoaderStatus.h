#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "upgrade/FirmwareImage.h"
#include "upgrade/LoaderState.h"

namespace orvanel {

class LoaderView;

// Every text the boot loader server shows in the loader window's status field (and
// orvanelctl upgrade in its progress).

// The text of a state. While a block waits for its ACK it names the block, except block 1:
// the bridge's button is still held down then.
std::string StatusText(LoaderState state, int32_t blockNumber, int32_t blockCount);

// The bridge did not acknowledge the block however often it went: the server has stopped.
std::string NoAnswerText(int32_t blockNumber);

// After "Done", what the upgraded bridge tells once it runs again: its firmware version as
// the main window shows it ("1.04 (901)"), said plainly when that is the very firmware it ran
// before; or that it did not come back in time.
std::string UpgradedText(const std::string& version, bool unchanged);
extern const char* const kNotBackText;

// The temporary address lies outside the PC's subnets: the boot loader given it could not
// reach the server.
extern const char* const kUnreachableAddressText;

// The file held no bytes.
extern const char* const kInvalidImageText;
// Why the named file gives no image: no file was chosen, it cannot be opened (named without
// its folder, which the file name box shows), it is empty, or it is longer than a bridge takes.
std::string ImageFailureText(const ImageFailure& failure, const std::string& fileName);
// The file's image; or nothing, and the view shows why.
std::optional<FirmwareImage> ReadImageOrSayWhy(const std::string& fileName, LoaderView& view);

// Shown instead of "Waiting for Bridge..." when no interface could open both its BOOTP and its
// TFTP socket, so that the user is not left waiting for a boot loader that cannot be served.
// The field is narrow: short words.
extern const char* const kNoInterfaceText;
// error: why a socket on the port could not be opened.
std::string PortProblemText(uint16_t port, int error);

}  // namespace orvanel
