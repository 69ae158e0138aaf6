/*
 * Sets up the Windows console for UTF-8 output, turns the command line into UTF-8 words, and
 * examines standard error as a terminal. Ctrl+C and Ctrl+Break only set a flag once
 * CatchInterrupts has run; the program has to poll Interrupted to notice them.
 */
#include "platform/Console.h"

#include "platform/windows/Winsock.h"

#include <shellapi.h>

#include <atomic>

namespace orvanel::platform {

namespace {

// Atomic because Windows runs the control handler on a thread of its own.
std::atomic<bool> interrupted{false};

BOOL WINAPI OnControl(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            interrupted = true;
            // TRUE stops the default handler, which would end the process.
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

void UseUtf8Console() {
    SetConsoleOutputCP(CP_UTF8);
}

std::vector<std::string> CommandLineWords(int, char**) {
    std::vector<std::string> words;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return words;
    // Starts at 1 to leave out the program's name.
    for (int i = 1; i < count; ++i) words.push_back(Utf8(wide[i]));
    LocalFree(wide);
    return words;
}

bool StandardErrorIsTerminal() {
    const HANDLE console = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    // GetConsoleMode fails for a file or a pipe. A console that refuses escape sequences also
    // counts as no terminal.
    return console != INVALID_HANDLE_VALUE && GetConsoleMode(console, &mode) &&
           SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

// The console's window, not its screen buffer: the buffer holds the lines scrolled away too.
std::optional<TerminalSize> StandardErrorSize() {
    CONSOLE_SCREEN_BUFFER_INFO screen;
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &screen)) return std::nullopt;
    // Both edges are inclusive: Left 0 and Right 119 make 120 columns.
    const int columns = screen.srWindow.Right - screen.srWindow.Left + 1;
    const int rows = screen.srWindow.Bottom - screen.srWindow.Top + 1;
    if (columns <= 0 || rows <= 0) return std::nullopt;
    return TerminalSize{static_cast<size_t>(columns), static_cast<size_t>(rows)};
}

void CatchInterrupts() {
    SetConsoleCtrlHandler(OnControl, TRUE);
}

bool Interrupted() {
    return interrupted;
}

}  // namespace orvanel::platform
