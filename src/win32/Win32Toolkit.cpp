#include "win32/Win32Toolkit.h"

#include "win32/MessageBox.h"
#include "win32/Win32Dialog.h"

namespace orvanel {

// Runs until the logic ends the window; other top-level windows keep taking input meanwhile,
// as the firmware loader must beside the main window.
void Win32Toolkit::RunModal(const DialogTemplate& dialog, DialogLogic& logic) {
    Win32Dialog window(dialog, logic);
    window.Initialize();
    window.RunUntilEnded();
}

std::unique_ptr<Window> Win32Toolkit::CreateModeless(const DialogTemplate& dialog,
                                                     DialogLogic& logic) {
    auto window = std::make_unique<Win32Dialog>(dialog, logic);
    window->Initialize();
    return window;
}

MessageResult Win32Toolkit::ShowMessage(const std::string& text, const std::string& title,
                                        MessageIcon icon, MessageButtons buttons) {
    return ShowMessageBox(nullptr, text, title, icon, buttons);
}

}  // namespace orvanel
