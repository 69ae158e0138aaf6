#include "COrvanelApp.h"

#include "CLmBlDlg.h"
#include "COrvanelDlg.h"
#include "CommandLine.h"
#include "DialogTemplates.h"
#include "LoaderTemplate.h"

namespace orvanel {

bool COrvanelApp::StartUp(const std::vector<std::string>& arguments) {
    const std::string name = ExecutableName(arguments.empty() ? "" : arguments.front());
    CLmBlCommandLineInfo commandLine([&] {
        toolkit_.ShowMessage(UsageText(name), name, MessageIcon::Information, MessageButtons::Ok);
    });
    ParseCommandLine(commandLine, arguments, NamesExistingFile);
    if (commandLine.usageShown) return false;

    // The loader window exists, hidden and disabled, before the main window starts: the
    // main window's listener may address it as soon as the transport runs.
    CLmBlDlg loader;
    if (commandLine.fileNameGiven) loader.SetFirmwareFile(commandLine.fileName);
    const std::unique_ptr<Window> loaderWindow = toolkit_.CreateModeless(LoaderTemplate(), loader);
    loaderWindow->EnableWindow(false);

    COrvanelDlg mainWindow(settings_, loader);
    loader.SetHost(mainWindow);
    if (commandLine.startXGiven && commandLine.startYGiven)
        mainWindow.SetStartPosition(commandLine.startX, commandLine.startY);
    toolkit_.RunModal(MainWindowTemplate(), mainWindow);
    return false;
}

}  // namespace orvanel
