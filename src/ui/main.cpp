#include <QApplication>

#include <cstdio>

#include "ui/AppIcon.h"
#include "app/Application.h"
#include "app/CommandLine.h"
#include "ui/QtToolkit.h"
#include "settings/UserSettings.h"

int main(int argc, char** argv) {
    // Answered before the toolkit starts, so that they need no display.
    if (const auto text = orvanel::InformationText({argv, argv + argc})) {
        std::fputs(text->c_str(), stdout);
        return 0;
    }
    QApplication application(argc, argv);  // takes Qt's own options out of argv
    QApplication::setWindowIcon(orvanel::AppIcon());
    QApplication::setDesktopFileName("com.velmora.orvanel");
    std::vector<std::string> arguments(argv, argv + argc);
    const auto settings = orvanel::OpenUserSettings();
    orvanel::QtToolkit toolkit;
    orvanel::Application(toolkit, *settings).StartUp(arguments);
    return 0;
}
