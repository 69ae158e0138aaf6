#include "cli/Output.h"

#include <cstdio>
#include <mutex>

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

void PrintDiagnostic(const std::string& text) {
    Write(stderr, "orvanelctl: " + text);
}

}  // namespace orvanel::cli
