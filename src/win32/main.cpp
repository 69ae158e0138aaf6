#include <windows.h>

#include <string>
#include <vector>

#include "app/Application.h"
#include "app/CommandLine.h"
#include "platform/Console.h"
#include "platform/Utf16.h"
#include "settings/UserSettings.h"
#include "win32/Win32Toolkit.h"

namespace {

// A program with windows has no console of its own: "--help" and "--version" go where
// standard output was redirected, else to the console of the terminal that started the
// program, else into a message box.
void ShowInformation(const std::string& text) {
    DWORD written = 0;
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (output != nullptr && output != INVALID_HANDLE_VALUE &&
        GetFileType(output) != FILE_TYPE_UNKNOWN) {
        WriteFile(output, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        return;
    }
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        const std::wstring wide = orvanel::platform::Utf16(text);
        output = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             0, nullptr);
        if (output != INVALID_HANDLE_VALUE) {
            WriteConsoleW(output, wide.data(), static_cast<DWORD>(wide.size()), &written,
                          nullptr);
            CloseHandle(output);
            return;
        }
    }
    orvanel::Win32Toolkit().ShowMessage(text, "Orvanel", orvanel::MessageIcon::Information,
                                        orvanel::MessageButtons::Ok);
}

}  // namespace

int main(int argc, char** argv) {
    // The words as typed, in UTF-8, with the program's own path first as start-up expects.
    std::vector<std::string> arguments = orvanel::platform::CommandLineWords(argc, argv);
    arguments.insert(arguments.begin(), argc > 0 ? argv[0] : "orvanel");
    if (const auto text = orvanel::InformationText(arguments)) {
        ShowInformation(*text);
        return 0;
    }
    const auto settings = orvanel::OpenUserSettings();
    orvanel::Win32Toolkit toolkit;
    orvanel::Application(toolkit, *settings).StartUp(arguments);
    return 0;
}
