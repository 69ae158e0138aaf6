#pragma once

#include <string>
#include <vector>

namespace orvanel::test {

// One command of a README example and the lines it shows after it.
struct ExampleStep {
    std::string command;
    std::vector<std::string> output;
};

// The shell example of the README's section "From the command line and scripts" whose first
// command starts with these words: "$ " starts a command, the lines up to the next one are its
// output. Empty when there is none.
std::vector<ExampleStep> ReadExample(const std::string& firstCommand);

}  // namespace orvanel::test
