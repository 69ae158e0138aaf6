#include "BootLoaderProcess.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace orvanel::bridgesim {

namespace {

// Through syscall(), as this C library's header declares pidfd_open without C linkage.
int PidDescriptor(pid_t pid) {
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

std::runtime_error Failure(const std::string& step) {
    return std::runtime_error(step + ": " + std::strerror(errno));
}

pid_t StartInNamespace(const std::string& netns, std::string items, const std::string& mac) {
    const Descriptor ns(open(netns.c_str(), O_RDONLY | O_CLOEXEC));
    if (ns.get() < 0) throw Failure(netns);
    std::string program = "orvanel-bridge-sim", option = "--boot-loader";
    char* argv[] = {program.data(), option.data(), items.data(), nullptr};
    const std::string failed = "boot " + mac + " failed cannot start in " + netns + "\n";
    const pid_t pid = fork();
    if (pid < 0) throw Failure("fork");
    if (pid == 0) {
        // Only calls that are safe between fork and exec; the program then starts anew.
        if (setns(ns.get(), CLONE_NEWNET) == 0) execv("/proc/self/exe", argv);
        [[maybe_unused]] const ssize_t written = write(STDOUT_FILENO, failed.data(), failed.size());
        _exit(127);
    }
    return pid;
}

}  // namespace

BootLoaderProcess::BootLoaderProcess(const std::string& netns, const std::string& items,
                                     const std::string& mac)
    : pid_(StartInNamespace(netns, items, mac)), ended_(PidDescriptor(pid_)) {
    if (ended_.get() < 0) {
        const std::runtime_error failure = Failure("pidfd_open");
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        throw failure;
    }
}

bool BootLoaderProcess::Succeeded() {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0)
        if (errno != EINTR) return false;
    reaped_ = true;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

BootLoaderProcess::~BootLoaderProcess() {
    if (reaped_) return;  // its id may already be another process's
    // The process ends promptly on SIGTERM; until it is reaped its id cannot be reused.
    kill(pid_, SIGTERM);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace orvanel::bridgesim
