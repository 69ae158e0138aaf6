/*
 * Builds a small network of namespaces for the command-line tests and runs programs in it as real
 * processes. The constructor makes a temporary folder and links the PC to the bridges' host and to
 * another host. Every run passes through SpawnCommand, which points the settings at that folder
 * and sends standard error to a file; Finish then collects both outputs and the exit status.
 */
#include "cli/CliLab.h"

#include <filesystem>
#include <fstream>
#include <numeric>

namespace orvanel::test {

nlohmann::json CliRun::Json() const {
    const std::string text =
        std::accumulate(lines.begin(), lines.end(), std::string(),
                        [](std::string all, const std::string& line) { return all + line + "\n"; });
    return nlohmann::json::parse(text);
}

CliLab::CliLab() {
    char pattern[] = "/tmp/orvanel-cli-XXXXXX";
    // mkdtemp writes the chosen name into the array, so it cannot be a string literal.
    folder = mkdtemp(pattern);
    lab.Link(pc, "198.51.100.1/24", bridgesHost, "198.51.100.2/24");
    // Gives simulated bridges addresses of their own on one host.
    for (int i = 3; i <= 9; ++i)
        bridgesHost.Ip("addr add 198.51.100." + std::to_string(i) + "/24 dev vb0");
    lab.Link(pc, "203.0.113.1/25", otherHost, "203.0.113.2/25");
    // This link is not brought up here, so the PC has an address on an interface that is down.
    pc.Ip("link add vdown type veth peer name vdownend");
    pc.Ip("addr add 203.0.113.129/25 dev vdown");
    lab.WaitForCarriers();
}

CliLab::~CliLab() {
    std::filesystem::remove_all(folder);
}

std::unique_ptr<SpawnedProcess> CliLab::Spawn(const std::vector<std::string>& arguments) {
    return Spawn(arguments, pc);
}

std::unique_ptr<SpawnedProcess> CliLab::Spawn(const std::vector<std::string>& arguments,
                                              const NetNamespace& host) {
    std::vector<std::string> command = {ORVANELCTL};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return SpawnCommand(command, host);
}

std::unique_ptr<SpawnedProcess> CliLab::SpawnCommand(const std::vector<std::string>& command,
                                                     const NetNamespace& host) {
    const std::string directory = std::filesystem::path(ORVANELCTL).parent_path();
    // The inner sh redirects standard error and then replaces itself with the command, so the exit
    // status is the command's own. The last "sh" fills $0, which "$@" leaves out.
    std::vector<std::string> words = {"env",
                                      "XDG_CONFIG_HOME=" + folder,
                                      "PATH=" + directory + ":/usr/bin:/bin",
                                      "sh",
                                      "-c",
                                      "exec \"$@\" 2>\"" + ErrorsPath() + "\"",
                                      "sh"};
    words.insert(words.end(), command.begin(), command.end());
    return std::make_unique<SpawnedProcess>(host, words);
}

CliRun CliLab::Finish(SpawnedProcess& program) {
    using namespace std::chrono_literals;
    // Output is read to its end before the wait, so a full pipe cannot keep the program from
    // exiting.
    program.ReadToEnd(20s);
    CliRun run{program.WaitForExit(5s), program.lines(), {}};
    std::ifstream errors(ErrorsPath());
    for (std::string line; std::getline(errors, line);) run.errors.push_back(line);
    return run;
}

CliRun CliLab::Run(const std::vector<std::string>& arguments) {
    return Finish(*Spawn(arguments));
}

CliRun CliLab::RunShell(const std::string& commandLine) {
    return Finish(*SpawnCommand({"sh", "-c", commandLine}, pc));
}

}  // namespace orvanel::test
