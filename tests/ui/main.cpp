#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "ui/AppIcon.h"
#include "support/NetLab.h"

namespace {

// Two monitors side by side, the second one left of the primary, so that windows can lie at
// negative coordinates and still be on a screen. Written for the offscreen platform, which
// reads it as it starts; another platform keeps its own screens.
void UseTwoScreens(const std::string& folder) {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && std::string(platform) != "offscreen") return;
    const std::string layout = folder + "/screens.json";
    // The platform adds the screens in the order of their names; the first is the primary.
    std::ofstream(layout) << R"({"screens": [
        {"name": "main", "x": 0, "y": 0, "width": 800, "height": 800,
         "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
        {"name": "side", "x": -1280, "y": 0, "width": 1280, "height": 1024,
         "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
    setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + layout).c_str(), 1);
}

}  // namespace

// The windows are real Qt widgets on the offscreen platform: no display is needed. The main
// window's transport client opens on the one interface of a private namespace, 127.0.0.2,
// unless a test moves the window thread into a network of its own.
int main(int argc, char** argv) {
    orvanel::test::EnterEmptyNamespace();
    orvanel::test::NetNamespace host;
    host.Ip("link set lo up");
    host.Ip("addr add 127.0.0.2/8 dev lo");
    orvanel::test::ScopedNetns inHost(host);
    char folder[] = "/tmp/orvanel-screens-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    UseTwoScreens(folder);
    QApplication application(argc, argv);
    std::filesystem::remove_all(folder);
    QApplication::setWindowIcon(orvanel::AppIcon());
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
