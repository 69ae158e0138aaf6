#pragma once

#include <optional>
#include <string>

struct HWND__;  // windows.h's window handle, without windows.h

namespace orvanel {

// A filter of the window interface ("Name (*.ext)|*.ext|All files (*.*)|*.*||") as the
// open-file dialog takes it: the same pairs, each string ended by a null character instead of
// "|", the list by one more.
std::wstring NativeFileFilter(const std::string& filter);

// The open-file dialog over owner: an existing file's full path, or nothing when cancelled.
std::optional<std::string> ChooseFileToOpen(HWND__* owner, const std::string& filter);

}  // namespace orvanel
