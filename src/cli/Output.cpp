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

}  // namespace

void PrintLine(const std::string& line) {
    Write(stdout, line);
}

void PrintJson(const nlohmann::json& document) {
    Write(stdout, document.dump(2));
}

// The window's texts end their lines with CR LF.
void PrintDiagnostic(const std::string& text) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        Write(stderr, "orvanelctl: " + line);
    }
}

}  // namespace orvanel::cli
