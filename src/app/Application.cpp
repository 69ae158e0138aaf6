/*
 * Carries the program from its argument list to the closing of the main window. The arguments are
 * parsed first, and if that brought up the usage message the run ends there. Otherwise the loader,
 * the bridge core and the main window are built in that order as locals, so they live until
 * RunModal returns.
 */
#include "app/Application.h"

#include "loader/LoaderWindow.h"
#include "app/MainWindow.h"
#include "core/CanUdpLink.h"
#include "app/CommandLine.h"
#include "app/DialogTemplates.h"
#include "settings/StoredSettings.h"
#include "loader/LoaderTemplate.h"

namespace orvanel {

bool Application::StartUp(const std::vector<std::string>& arguments) {
    const std::string name = ExecutableName(arguments.empty() ? "" : arguments.front());
    CommandLineOptions commandLine([&] {
        toolkit_.ShowMessage(UsageText(name), name, MessageIcon::Information, MessageButtons::Ok);
    });
    ParseCommandLine(commandLine, arguments, NamesExistingFile);
    if (commandLine.usageShown) return false;

    // The loader window exists, hidden and disabled, before the main window starts: the
    // main window's listener may address it as soon as the transport runs.
    LoaderWindow loader;
    if (commandLine.fileNameGiven) loader.SetFirmwareFile(commandLine.fileName);
    SettingsKey settingsKey(settings_);
    loader.SetBlockInterval(ReadBlockInterval(settingsKey));
    // The loader is declared before its window, so on return the window is destroyed first and the
    // logic it was created with afterwards.
    const std::unique_ptr<Window> loaderWindow = toolkit_.CreateModeless(LoaderTemplate(), loader);
    loaderWindow->EnableWindow(false);

    BridgeCore core(settings_, MakeCanUdpLink);
    MainWindow mainWindow(settings_, core, loader);
    // The core is built after the loader, so it is handed over here, before RunModal starts the
    // main window.
    loader.SetCore(core);
    if (commandLine.startXGiven && commandLine.startYGiven)
        mainWindow.SetStartPosition(commandLine.startX, commandLine.startY);
    toolkit_.RunModal(MainWindowTemplate(), mainWindow);
    return false;
}

}  // namespace orvanel
