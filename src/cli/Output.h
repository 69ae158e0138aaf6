#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace orvanel::cli {

// What orvanelctl writes: results on standard output, one line each or one JSON document;
// errors and the --verbose trace on standard error, each line after the program's name (a text
// of several lines gives a line each).
// Lines from several threads never mix.
void PrintLine(const std::string& line);
// An indented document, or a document on one line. Text that is not UTF-8 (a name from the
// system may hold any bytes) goes out with U+FFFD in its place.
void PrintJson(const nlohmann::json& document);
void PrintJsonLine(const nlohmann::json& document);
void PrintJsonLine(const nlohmann::ordered_json& document);
void PrintDiagnostic(const std::string& text);

// A name from the system as a line shows it: each control character as \xHH, so that the
// name cannot drive the terminal.
std::string ControlsEscaped(const std::string& name);

}  // namespace orvanel::cli
