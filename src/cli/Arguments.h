#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvanel::cli {

// A long option that a subcommand takes, with or without a value.
struct KnownOption {
    std::string name;  // without the leading "--"
    bool takesValue;
};

// A subcommand's words, split into its operands and its options. An option's value is given
// as "--name VALUE" or "--name=VALUE"; "--" ends the options.
struct Arguments {
    std::vector<std::string> operands;
    std::map<std::string, std::string> options;  // a flag maps to ""

    bool Has(const std::string& name) const { return options.contains(name); }
    std::optional<std::string> Value(const std::string& name) const;
};

// A command line that cannot be understood: the text says why.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Throws UsageError for an option that is not among the known ones, or a value missing or given
// to a flag.
Arguments ParseArguments(std::span<const std::string> words, std::span<const KnownOption> known);

// An option's seconds, such as "--wait 2.5", not negative; the fallback when it is not given.
// Throws UsageError.
std::chrono::milliseconds SecondsOption(const Arguments& arguments, const std::string& name,
                                        std::chrono::milliseconds fallback);

// A given option's whole decimal number, such as "--bus 7": an optional minus sign and
// digits, nothing else, within 64 bits. Throws UsageError.
int64_t WholeNumberOption(const Arguments& arguments, const std::string& name);

}  // namespace orvanel::cli
