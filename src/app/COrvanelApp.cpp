#include "COrvanelApp.h"

#include "COrvanelDlg.h"
#include "CommandLine.h"
#include "DialogTemplates.h"

namespace orvanel {

bool COrvanelApp::StartUp(const std::vector<std::string>& arguments) {
    const std::string name = ExecutableName(arguments.empty() ? "" : arguments.front());
    CLmBlCommandLineInfo commandLine([&] {
        toolkit_.ShowMessage(UsageText(name), name, MessageIcon::Information, MessageButtons::Ok);
    });
    ParseCommandLine(commandLine, arguments);
    if (commandLine.usageShown) return false;

    // The firmware loader window is created here, hidden, before the main window.

    COrvanelDlg mainWindow(settings_);
    if (commandLine.startXGiven && commandLine.startYGiven)
        mainWindow.SetStartPosition(commandLine.startX, commandLine.startY);
    toolkit_.RunModal(MainWindowTemplate(), mainWindow);
    return false;
}

}  // namespace orvanel
