/*
 * Translates the window interface's icons and buttons into MessageBoxW's style flags, and its
 * answer back into a MessageResult.
 */
#include "win32/MessageBox.h"

#include <windows.h>

#include "platform/Utf16.h"

namespace orvanel {

namespace {

UINT IconStyle(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::Information:
            return MB_ICONINFORMATION;
        case MessageIcon::Warning:
            return MB_ICONWARNING;
        case MessageIcon::Error:
            return MB_ICONERROR;
        case MessageIcon::Question:
            return MB_ICONQUESTION;
    }
    // Reached only by a value outside the enumeration, which gives a box without an icon.
    return 0;
}

// A Yes/No box has No as its default button.
UINT ButtonStyle(MessageButtons buttons) {
    switch (buttons) {
        case MessageButtons::Ok:
            return MB_OK;
        case MessageButtons::OkCancel:
            return MB_OKCANCEL;
        case MessageButtons::YesNo:
            return MB_YESNO | MB_DEFBUTTON2;
    }
    return MB_OK;
}

}  // namespace

MessageResult ShowMessageBox(HWND owner, const std::string& text, const std::string& title,
                             MessageIcon icon, MessageButtons buttons) {
    // Icon, buttons and modality occupy separate bits, so they combine with OR.
    const UINT style = IconStyle(icon) | ButtonStyle(buttons) | (owner ? 0 : MB_TASKMODAL);
    // The converted strings are temporaries that live until the call returns, which is when the
    // box has closed.
    switch (MessageBoxW(owner, platform::Utf16(text).c_str(), platform::Utf16(title).c_str(), style)) {
        case IDOK:
            return MessageResult::Ok;
        case IDYES:
            return MessageResult::Yes;
        case IDNO:
            return MessageResult::No;
        // Covers IDCANCEL and also 0, returned when the box could not be shown.
        default:
            return MessageResult::Cancel;
    }
}

}  // namespace orvanel
