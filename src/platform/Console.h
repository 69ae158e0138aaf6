#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace orvanel::platform {

// What a terminal program needs of its console.

// Makes the console show the program's UTF-8 text as it is: on Windows by switching its
// output code page to UTF-8; Linux's terminals take UTF-8 already.
void UseUtf8Console();

// The words of the command line after the program's name, in UTF-8. Windows hands main()
// its words in the ANSI code page, so there they are read again from the wide command line.
std::vector<std::string> CommandLineWords(int argc, char** argv);

// True when standard error is a terminal that takes control sequences (carriage return,
// ESC [ K). On Windows that is a console whose virtual terminal mode could be switched on.
bool StandardErrorIsTerminal();
// The size of a terminal's window, in characters.
struct TerminalSize {
    size_t columns;
    size_t rows;
};
// The size of the terminal on standard error; nothing when that is not known.
std::optional<TerminalSize> StandardErrorSize();

// From this call on, an interrupt only sets a flag that Interrupted() reads, instead of
// ending the process: SIGINT and SIGTERM on Linux; Ctrl-C and Ctrl-Break on Windows, through
// a console control handler.
void CatchInterrupts();
bool Interrupted();

}  // namespace orvanel::platform
