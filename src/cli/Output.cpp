/*
 * Sends all output through one Write, which holds a single lock over the text, its line end and
 * the flush. JSON is turned into text before the lock is taken. A diagnostic of several lines
 * takes the lock once for each, so another thread's line may come between two of them.
 */
#include "cli/Output.h"

#include <cstdio>
#include <mutex>
#include <sstream>

namespace orvanel::cli {

namespace {

std::mutex outputLock;

void Write(std::FILE* stream, const std::string& line) {
    std::lock_guard lock(outputLock);
    std::fputs(line.c_str(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

// indent -1 writes the document on one line.
template <typename Json>
std::string JsonText(const Json& document, int indent) {
    // The default error handler would throw on bytes that are not UTF-8, and the whole document
    // would be lost.
    return document.dump(indent, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

void PrintLine(const std::string& line) {
    Write(stdout, line);
}

void PrintJson(const nlohmann::json& document) {
    Write(stdout, JsonText(document, 2));
}

void PrintJsonLine(const nlohmann::json& document) {
    Write(stdout, JsonText(document, -1));
}

void PrintJsonLine(const nlohmann::ordered_json& document) {
    Write(stdout, JsonText(document, -1));
}

// The window's texts end their lines with CR LF.
void PrintDiagnostic(const std::string& text) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        Write(stderr, "orvanelctl: " + line);
    }
}

std::string ControlsEscaped(const std::string& name) {
    std::string shown;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass unchanged, which keeps UTF-8 characters whole.
        if (byte >= 0x20 && byte != 0x7F) {
            shown += c;
            continue;
        }
        // Room for the backslash, the x, two digits and the closing null: byte 0x1B becomes \x1B.
        char escape[5];
        std::snprintf(escape, sizeof escape, "\\x%.2X", byte);
        shown += escape;
    }
    return shown;
}

}  // namespace orvanel::cli
