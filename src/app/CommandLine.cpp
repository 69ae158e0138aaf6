/*
 * Turns the argument list into start options and supplies the texts that describe them.
 * ParseCommandLine strips the option character and feeds the words one by one to ParseParameter,
 * whose parseState remembers what may come next. For "fw.kbf /w 10 20" the name is stored, "w"
 * moves the state to ParseExpectX, 10 moves it to ParseExpectY, and 20 brings it to ParseIdle.
 */
#include "app/CommandLine.h"

#include <cctype>
#include <filesystem>
#include <limits>

namespace orvanel {

void CommandLineOptions::ShowUsage() {
    if (usageShown) return;
    usageShown = true;
    showUsage_();
}

void CommandLineOptions::ParseParameter(const std::string& text, bool isOption, bool isLast) {
    if (isOption) {
        // A word with an option character is no coordinate, so "/w -5 20" shows the usage message.
        if (parseState == ParseExpectX || parseState == ParseExpectY) {
            parseState = ParseIdle;
            ShowUsage();
        } else if (text == "w" && !startXGiven && !isLast) {
            parseState = ParseExpectX;
        } else {
            ShowUsage();
        }
        return;
    }
    // The state leaves ParseStart at "w", so a file name after the coordinates is refused;
    // fileNameGiven refuses a second name.
    if (parseState == ParseStart && !fileNameGiven) {
        fileName = text;
        fileNameGiven = true;
    } else if (parseState == ParseExpectX && !isLast) {
        startX = DecimalValue(text);
        startXGiven = true;
        parseState = ParseExpectY;
    } else if (parseState == ParseExpectY) {
        startY = DecimalValue(text);
        startYGiven = true;
        parseState = ParseIdle;
    } else {
        parseState = ParseIdle;
        ShowUsage();
    }
}

bool NamesExistingFile(const std::string& path) {
    std::error_code error;
    // The error_code overload makes a path that cannot be examined count as no file instead of
    // throwing.
    return std::filesystem::is_regular_file(path, error);
}

void ParseCommandLine(CommandLineOptions& info, const std::vector<std::string>& arguments,
                      const FileCheck& isExistingFile) {
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Only the first parameter can be the file name, so only there can a "/" word be one.
        const bool isFilePath =
            i == 1 && argument.starts_with('/') && argument != "/w" && isExistingFile(argument);
        // The empty check guards argument[0]. A lone "-" is an option with empty text, which ends
        // in the usage message.
        const bool isOption =
            !isFilePath && !argument.empty() && (argument[0] == '-' || argument[0] == '/');
        info.ParseParameter(isOption ? argument.substr(1) : argument, isOption,
                            i + 1 == arguments.size());
    }
}

std::string ExecutableName(const std::string& programPath) {
    // Windows names the program with backslashes: C:\Program Files\Orvanel\orvanel.exe.
    std::string name = programPath.substr(programPath.find_last_of("/\\") + 1);
    // Only the last extension goes: "a.b.exe" gives "a.b". A name whose only dot comes first, such
    // as ".tool", stays whole.
    const auto dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

std::string UsageText(const std::string& executableName) {
    return "Usage: " + executableName +
           " [options]\r\nOptions:\r\nfilename - Bridge firmware file (*.kbf). Must be first "
           "argument if present.\r\n/w x y - Start window at screen position (x, y)\r\n";
}

std::optional<std::string> InformationText(const std::vector<std::string>& arguments) {
    if (arguments.size() != 2) return std::nullopt;
    const std::string name = ExecutableName(arguments[0]);
    if (arguments[1] == "--version") return name + " (Orvanel) " ORVANEL_VERSION "\n";
    if (arguments[1] != "--help") return std::nullopt;
    // The usage message as a terminal shows it: plain line ends.
    std::string help = UsageText(name);
    // Each pass erases the carriage return of one pair, so the search runs out of pairs and the
    // loop ends.
    for (size_t at; (at = help.find("\r\n")) != std::string::npos;) help.erase(at, 1);
    return help + "--help - Show this help and exit\n--version - Show the version and exit\n";
}

int32_t DecimalValue(const std::string& text) {
    size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    if (at < text.size() && text[at] == '+') ++at;
    // The limit is applied after each digit, so the 64-bit value cannot overflow however long the
    // text is: "3000000000" reaches 300000000, then stops at 2147483647.
    int64_t value = 0;
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at)
        value = std::min<int64_t>(value * 10 + (text[at] - '0'), std::numeric_limits<int32_t>::max());
    return static_cast<int32_t>(value);
}

}  // namespace orvanel
