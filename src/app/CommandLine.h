#pragma once

// The program's command line: an optional firmware file name first, then optionally the
// option "w" with the main window's start position x and y. "-" and "/" both mark an
// option, except that a first parameter naming an existing file by its absolute path is the
// file name. Anything else shows the usage message, once, and the program ends.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvanel {

enum ParseState : int32_t {
    ParseStart = -1,
    ParseIdle = 0,
    ParseExpectX = 1,
    ParseExpectY = 2,
};

class CommandLineOptions {
public:
    // Called to show the usage message; it is called at most once.
    explicit CommandLineOptions(std::function<void()> showUsage)
        : showUsage_(std::move(showUsage)) {}

    // One parameter without its option character; isOption when it had one.
    void ParseParameter(const std::string& text, bool isOption, bool isLast);

    bool fileNameGiven = false;
    std::string fileName;
    int32_t startX = 0;
    bool startXGiven = false;
    int32_t startY = 0;
    bool startYGiven = false;
    bool usageShown = false;
    int32_t parseState = ParseStart;

private:
    void ShowUsage();

    std::function<void()> showUsage_;
};

// Whether a path names a file that exists (a folder does not count).
using FileCheck = std::function<bool(const std::string& path)>;
bool NamesExistingFile(const std::string& path);

// Hands every parameter after the program's own name to info, in order. A first parameter
// that begins with "/", is not the option "w" and names an existing file (isExistingFile) is
// handed over whole as a plain parameter: file managers give a file by its absolute path.
void ParseCommandLine(CommandLineOptions& info, const std::vector<std::string>& arguments,
                      const FileCheck& isExistingFile);

// The executable's file name without folder and extension: the usage message's title.
std::string ExecutableName(const std::string& programPath);
std::string UsageText(const std::string& executableName);

// What a command line that asks about the program gets on standard output instead of a
// window: the help for "--help" and the version for "--version", each as the only parameter.
// Nothing for any other command line, which goes to the parser (and its usage message).
std::optional<std::string> InformationText(const std::vector<std::string>& arguments);

// Leading white space, an optional "+", then decimal digits up to the first other
// character; 0 without digits. Values beyond the 32-bit range stop at its limit.
int32_t DecimalValue(const std::string& text);

}  // namespace orvanel
