#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace orvanel::cli {

// What orvanelctl writes: results on standard output, one line each or one JSON document;
// errors and the --verbose trace on standard error, each line after the program's name (a text
// of several lines gives a line each).
// Lines from several threads never mix.
void PrintLine(const std::string& line);
void PrintJson(const nlohmann::json& document);
void PrintDiagnostic(const std::string& text);

}  // namespace orvanel::cli
