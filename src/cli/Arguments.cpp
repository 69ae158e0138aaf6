/*
 * Splits a subcommand's words into operands and options, then reads option values as numbers.
 * ParseArguments runs first and checks each option against the known list, but keeps its value as
 * plain text. SecondsOption and WholeNumberOption convert that text later, when a command asks for
 * it, so a malformed number is reported only then. Each of them reports bad input by throwing
 * UsageError.
 */
#include "cli/Arguments.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace orvanel::cli {

// A flag that was given yields an empty string, not nothing.
std::optional<std::string> Arguments::Value(const std::string& name) const {
    const auto found = options.find(name);
    if (found == options.end()) return std::nullopt;
    return found->second;
}

Arguments ParseArguments(std::span<const std::string> words, std::span<const KnownOption> known) {
    Arguments arguments;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word == "--") {
            // Later words become operands even when they start with "--".
            arguments.operands.insert(arguments.operands.end(), words.begin() + i + 1, words.end());
            break;
        }
        // A word with a single dash, such as "-5", is an operand too.
        if (!word.starts_with("--")) {
            arguments.operands.push_back(word);
            continue;
        }
        // In "--wait=2.5" the sign is at 6, so the name is the 4 characters from 2 on. Only the
        // first sign splits, so a value may hold others.
        const size_t equals = word.find('=');
        const std::string name =
            word.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        const auto option = std::find_if(known.begin(), known.end(),
                                         [&name](const KnownOption& s) { return s.name == name; });
        if (option == known.end()) throw UsageError("unrecognized option '--" + name + "'");
        if (!option->takesValue) {
            if (equals != std::string::npos)
                throw UsageError("option '--" + name + "' doesn't allow an argument");
            arguments.options[name] = "";
        } else if (equals != std::string::npos) {
            arguments.options[name] = word.substr(equals + 1);
        } else if (i + 1 < words.size()) {
            // The next word is taken whatever it looks like, even "--", and skipped by the loop.
            // An option given twice keeps its last value.
            arguments.options[name] = words[++i];
        } else {
            throw UsageError("option '--" + name + "' requires an argument");
        }
    }
    return arguments;
}

std::chrono::milliseconds SecondsOption(const Arguments& arguments, const std::string& name,
                                        std::chrono::milliseconds fallback) {
    constexpr double kMostSeconds = 24 * 3600;
    const auto text = arguments.Value(name);
    if (!text) return fallback;
    char* end = nullptr;
    const double seconds = std::strtod(text->c_str(), &end);
    // Empty text needs its own test, since there the end pointer already stands on the terminator.
    // The range is tested in the negative so that NaN, which fails every comparison, is refused
    // too.
    if (text->empty() || *end != '\0' || !(seconds >= 0 && seconds <= kMostSeconds))
        throw UsageError("invalid number of seconds for '--" + name + "': '" + *text + "'");
    return std::chrono::milliseconds(std::llround(seconds * 1000));
}

int64_t WholeNumberOption(const Arguments& arguments, const std::string& name) {
    // at() throws std::out_of_range for an option that was not given, so callers check Has first.
    const std::string& text = arguments.options.at(name);
    int64_t number = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, number);
    // "7x" stops before its end, and a number beyond 64 bits sets the error; both are refused.
    if (error != std::errc() || stop != end)
        throw UsageError("invalid whole number for '--" + name + "': '" + text + "'");
    return number;
}

}  // namespace orvanel::cli
