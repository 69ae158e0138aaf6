/*
 * Answers questions about the terminal on standard error and turns signals into a flag:
 * CatchInterrupts() installs the handler, and Interrupted() polls what it wrote.
 */
#include "platform/Console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>

namespace orvanel::platform {

namespace {

// A signal handler may portably write a variable of this type.
volatile std::sig_atomic_t interrupted = 0;

void OnInterrupt(int) {
    interrupted = 1;
}

}  // namespace

void UseUtf8Console() {}

std::vector<std::string> CommandLineWords(int argc, char** argv) {
    return std::vector<std::string>(argv + 1, argv + argc);
}

bool StandardErrorIsTerminal() {
    return isatty(STDERR_FILENO) != 0;
}

std::optional<TerminalSize> StandardErrorSize() {
    winsize size{};
    // A terminal that reports zero columns or rows counts as one of unknown size.
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0)
        return std::nullopt;
    return TerminalSize{size.ws_col, size.ws_row};
}

void CatchInterrupts() {
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
}

bool Interrupted() {
    return interrupted != 0;
}

}  // namespace orvanel::platform
