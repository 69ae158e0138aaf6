/*
 * Shows the system's open-file dialog, converting the filter to Win32's form and the chosen path
 * back to UTF-8.
 */
#include "win32/FileDialog.h"

#include <windows.h>

#include <commdlg.h>

#include <algorithm>

#include "platform/Utf16.h"

namespace orvanel {

std::wstring NativeFileFilter(const std::string& filter) {
    std::wstring native = platform::Utf16(filter);
    std::replace(native.begin(), native.end(), L'|', L'\0');
    return native;
}

std::optional<std::string> ChooseFileToOpen(HWND owner, const std::string& filter) {
    // Held in a variable because the dialog structure only points to it.
    const std::wstring nativeFilter = NativeFileFilter(filter);
    std::wstring path(MAX_PATH * 8, L'\0');  // room for a long path
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = nativeFilter.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = path.data();
    dialog.nMaxFile = static_cast<DWORD>(path.size());
    dialog.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    // Zero means cancelled or failed, for instance on a path longer than the buffer.
    if (!GetOpenFileNameW(&dialog)) return std::nullopt;
    // Cuts the 2080-character buffer at the path's end.
    path.resize(path.find(L'\0'));
    return platform::Utf8(path);
}

}  // namespace orvanel
