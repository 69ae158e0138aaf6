#pragma once

#include <string>
#include <vector>

#include "settings/SettingsBackend.h"
#include "window/Window.h"

namespace orvanel {

// The program's start: reads the command line, answers a bad one with the usage message,
// and otherwise runs the main window until it is closed.
class Application {
public:
    Application(Toolkit& toolkit, SettingsBackend& settings)
        : toolkit_(toolkit), settings_(settings) {}

    // arguments[0] is the program's own path. Always false: the program then ends.
    bool StartUp(const std::vector<std::string>& arguments);

private:
    Toolkit& toolkit_;
    SettingsBackend& settings_;
};

}  // namespace orvanel
