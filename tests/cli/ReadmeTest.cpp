#include <fstream>
#include <sstream>

#include "cli/CliLab.h"

namespace orvanel::test {
namespace {

// One command of the README's example and the lines it shows after it.
struct ExampleStep {
    std::string command;
    std::vector<std::string> output;
};

// The first shell example of the section "From the command line and scripts": "$ " starts a
// command, the lines up to the next one are its output.
std::vector<ExampleStep> ReadExample() {
    std::ifstream file(README_FILE);
    std::vector<ExampleStep> steps;
    bool inSection = false, inExample = false;
    for (std::string line; std::getline(file, line);) {
        if (line.starts_with("## ")) inSection = line == "## From the command line and scripts";
        if (!inSection) continue;
        if (!inExample) {
            inExample = line == "```sh";
            continue;
        }
        if (line == "```") break;
        if (line.starts_with("$ "))
            steps.push_back({line.substr(2), {}});
        else if (!steps.empty())
            steps.back().output.push_back(line);
    }
    return steps;
}

// The README calls the PC's network card eth0; in the test network it is va0.
std::string InTheLab(std::string line) {
    for (size_t at; (at = line.find("eth0")) != std::string::npos;) line.replace(at, 4, "va0");
    return line;
}

TEST_F(CliLab, TheReadmesExamplePrintsWhatTheReadmeShows) {
    const std::vector<ExampleStep> steps = ReadExample();
    ASSERT_GE(steps.size(), 4u);
    StartBridges({kBridgeA, kBridgeB});
    for (const ExampleStep& step : steps) {
        const CliRun run = RunShell(step.command);
        EXPECT_EQ(run.status, 0) << step.command;
        EXPECT_TRUE(run.errors.empty()) << step.command << "\n" << run.errors.front();
        std::vector<std::string> expected;
        for (const auto& line : step.output) expected.push_back(InTheLab(line));
        EXPECT_EQ(run.lines, expected) << step.command;
    }
}

}  // namespace
}  // namespace orvanel::test
