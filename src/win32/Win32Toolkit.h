/*
 * Opens each dialog as a fresh Win32Dialog without an owner, keeping no state between calls.
 */
#pragma once

#include "window/Window.h"

namespace orvanel {

// Windows and message boxes with native Win32 dialogs.
class Win32Toolkit : public Toolkit {
public:
    // The window is destroyed on return, so a pointer the logic kept then dangles.
    void RunModal(const DialogTemplate& dialog, DialogLogic& logic) override;
    // The window holds the logic by reference, so the logic must outlive it.
    std::unique_ptr<Window> CreateModeless(const DialogTemplate& dialog,
                                           DialogLogic& logic) override;
    MessageResult ShowMessage(const std::string& text, const std::string& title, MessageIcon icon,
                              MessageButtons buttons) override;
};

}  // namespace orvanel
