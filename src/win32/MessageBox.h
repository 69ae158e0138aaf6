#pragma once

#include <string>

#include "window/Window.h"

struct HWND__;  // windows.h's window handle, without windows.h

namespace orvanel {

// A modal message box over owner; without one, modal to all of this thread's windows. The
// text's CRLF line breaks are Windows' own.
MessageResult ShowMessageBox(HWND__* owner, const std::string& text, const std::string& title,
                             MessageIcon icon, MessageButtons buttons);

}  // namespace orvanel
