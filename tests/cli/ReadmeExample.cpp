/*
 * Picks one shell example out of the README by its first command and splits it into commands and
 * their output, so that tests can run them.
 */
#include "cli/ReadmeExample.h"

#include <fstream>

namespace orvanel::test {

std::vector<ExampleStep> ReadExample(const std::string& firstCommand) {
    std::ifstream file(README_FILE);
    std::vector<ExampleStep> steps;
    bool inSection = false, inExample = false;
    for (std::string line; std::getline(file, line);) {
        if (line.starts_with("## ")) inSection = line == "## From the command line and scripts";
        if (!inSection) continue;
        if (!inExample) {
            inExample = line == "```sh";
            // Steps are cleared on lines outside an example, so those of an example that did not
            // match never join the next one.
            steps.clear();
        } else if (line == "```") {
            if (!steps.empty() && steps.front().command.starts_with(firstCommand)) return steps;
            inExample = false;
        } else if (line.starts_with("$ ")) {
            steps.push_back({line.substr(2), {}});
        } else if (!steps.empty()) {
            steps.back().output.push_back(line);
        }
    }
    // An unreadable file also ends here.
    return {};
}

}  // namespace orvanel::test
