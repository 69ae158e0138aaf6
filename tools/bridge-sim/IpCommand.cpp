#include "IpCommand.h"

#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "Descriptor.h"

extern char** environ;

namespace orvanel::bridgesim {

// The commands reach ip's standard input from a file in memory, so that writing them can
// neither block nor fail on a program that has ended; a file in memory takes a write whole.
bool RunIp(const std::vector<std::string>& commands) {
    if (commands.empty()) return true;
    std::string text;
    for (const std::string& command : commands) text += command + "\n";
    const Descriptor input(memfd_create("ip-commands", MFD_CLOEXEC));
    if (input.get() < 0 ||
        write(input.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
        lseek(input.get(), 0, SEEK_SET) != 0)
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
