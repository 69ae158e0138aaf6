#include "IpCommand.h"

#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "Descriptor.h"

extern char** environ;

namespace orvanel::bridgesim {

namespace {

bool WriteAll(int fd, const std::string& text) {
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t count = write(fd, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        written += static_cast<size_t>(count);
    }
    return true;
}

}  // namespace

// The commands reach ip's standard input from a file in memory, so that writing them can
// neither block nor fail on a program that has ended.
bool RunIp(const std::vector<std::string>& commands) {
    if (commands.empty()) return true;
    std::string text;
    for (const std::string& command : commands) text += command + "\n";
    const Descriptor input(memfd_create("ip-commands", MFD_CLOEXEC));
    if (input.get() < 0 || !WriteAll(input.get(), text) || lseek(input.get(), 0, SEEK_SET) != 0)
        return false;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input.get(), STDIN_FILENO);
    std::string program = "ip", force = "-force", batch = "-batch", standardInput = "-";
    char* argv[] = {program.data(), force.data(), batch.data(), standardInput.data(), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "ip", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace orvanel::bridgesim
