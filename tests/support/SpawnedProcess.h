#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "NetLab.h"

namespace orvanel::test {

// A program of the project run inside one host of a test network, its standard output read
// line by line. It is stopped (SIGTERM, then SIGKILL) when the object goes; the program
// itself ends when the test process dies.
class SpawnedProcess {
public:
    SpawnedProcess(const NetNamespace& host, const std::vector<std::string>& command);
    ~SpawnedProcess();
    SpawnedProcess(const SpawnedProcess&) = delete;
    SpawnedProcess& operator=(const SpawnedProcess&) = delete;

    // Waits for the next line that starts with prefix and returns it, passing over others;
    // empty when none came within the bound or the program ended.
    std::string WaitForLine(const std::string& prefix,
                            std::chrono::milliseconds bound = std::chrono::seconds(5));
    // Whether any line so far, or one coming within the bound, starts with prefix; the
    // lines that WaitForLine has yet to pass over stay where they are.
    bool HasLogged(const std::string& prefix,
                   std::chrono::milliseconds bound = std::chrono::seconds(5));
    // Reads lines until the program closes its output or the bound runs out.
    void ReadToEnd(std::chrono::milliseconds bound);
    // Sends the program a signal while it runs.
    void Signal(int number);
    // The program's exit status once it has ended within the bound; nothing when it has not
    // (or was ended by a signal).
    std::optional<int> WaitForExit(std::chrono::milliseconds bound = std::chrono::seconds(5));
    // Every line read so far.
    const std::vector<std::string>& lines() const { return lines_; }
    // The program's process, until WaitForExit has seen it end.
    pid_t pid() const { return pid_; }

private:
    bool ReadLine(std::chrono::steady_clock::time_point deadline);

    pid_t pid_ = -1;
    int output_ = -1;
    std::string partial_;
    std::vector<std::string> lines_;
    size_t nextUnread_ = 0;
};

}  // namespace orvanel::test
