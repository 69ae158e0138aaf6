/*
 * Starts a program through nsenter with its standard output on a pipe, which is read on the
 * caller's thread while one of the line methods waits. ReadLine turns the pipe's bytes into
 * entries of lines_; WaitForLine consumes them through nextUnread_, whereas HasLogged leaves that
 * index alone. WaitForExit does not read, so a program with more to write than the pipe holds
 * needs ReadToEnd first.
 */
#include "SpawnedProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

extern char** environ;

namespace orvanel::test {

namespace {
using Clock = std::chrono::steady_clock;
}

SpawnedProcess::SpawnedProcess(const NetNamespace& host, const std::vector<std::string>& command) {
    int pipeEnds[2];
    // Close-on-exec keeps both pipe ends out of other programs the test starts; a stray copy of
    // the write end would hold back the end of output. The copy that dup2 makes for the child's
    // standard output does not carry the flag.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    output_ = pipeEnds[0];
    std::vector<std::string> words = {"nsenter", "--net=" + host.path()};
    words.insert(words.end(), command.begin(), command.end());
    std::vector<char*> argv;
    // argv points into the strings of words, so words must stay unchanged until the spawn is done.
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    const int failed = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write end closed, read reports the end of output once the program's side
    // closes.
    close(pipeEnds[1]);
    if (failed != 0) throw std::runtime_error("cannot start " + command.front());
}

SpawnedProcess::~SpawnedProcess() {
    if (pid_ >= 0) {  // still running, or ended but not reaped
        kill(pid_, SIGTERM);
        int status = 0;
        const auto deadline = Clock::now() + std::chrono::seconds(2);
        // waitpid gives 0 while the child still runs. After two seconds SIGKILL is sent, and the
        // blocking wait then reaps the child so that no zombie stays.
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (Clock::now() > deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    close(output_);
}

void SpawnedProcess::Signal(int number) {
    if (pid_ >= 0) kill(pid_, number);
}

// Checks at least once, even with a bound of zero, then every millisecond.
std::optional<int> SpawnedProcess::WaitForExit(std::chrono::milliseconds bound) {
    const auto deadline = Clock::now() + bound;
    int status = 0;
    pid_t ended;
    while ((ended = waitpid(pid_, &status, WNOHANG)) == 0) {
        if (Clock::now() > deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (ended != pid_) return std::nullopt;
    pid_ = -1;  // reaped: the number may belong to another process from now on
    if (!WIFEXITED(status)) return std::nullopt;
    return WEXITSTATUS(status);
}

// Adds one line to lines_, taking it from partial_ before touching the pipe. If one read brings
// "a\nb\nc", this call adds "a", the next adds "b" even past the deadline, and "c" waits for its
// newline; a tail that never gets one is not reported as a line.
bool SpawnedProcess::ReadLine(Clock::time_point deadline) {
    for (;;) {
        const auto end = partial_.find('\n');
        if (end != std::string::npos) {
            lines_.push_back(partial_.substr(0, end));
            partial_.erase(0, end + 1);
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd entry = {output_, POLLIN, 0};
        if (left.count() <= 0 || poll(&entry, 1, static_cast<int>(left.count())) != 1) return false;
        char buffer[4096];
        const ssize_t n = read(output_, buffer, sizeof buffer);
        if (n <= 0) return false;
        partial_.append(buffer, static_cast<size_t>(n));
    }
}

// The bound covers the whole search, not each line. Lines that do not match are consumed as well,
// so a later call cannot find them, though HasLogged still can.
std::string SpawnedProcess::WaitForLine(const std::string& prefix, std::chrono::milliseconds bound) {
    const auto deadline = Clock::now() + bound;
    for (;;) {
        while (nextUnread_ < lines_.size()) {
            const std::string& line = lines_[nextUnread_++];
            if (line.rfind(prefix, 0) == 0) return line;
        }
        if (!ReadLine(deadline)) return "";
    }
}

void SpawnedProcess::ReadToEnd(std::chrono::milliseconds bound) {
    const auto deadline = Clock::now() + bound;
    while (ReadLine(deadline)) {
    }
}

bool SpawnedProcess::HasLogged(const std::string& prefix, std::chrono::milliseconds bound) {
    const auto deadline = Clock::now() + bound;
    // Starts at the first line ever read, including those WaitForLine has passed, and after each
    // new line looks only at what was added.
    for (size_t checked = 0;; ) {
        for (; checked < lines_.size(); ++checked)
            if (lines_[checked].rfind(prefix, 0) == 0) return true;
        if (!ReadLine(deadline)) return false;
    }
}

}  // namespace orvanel::test
