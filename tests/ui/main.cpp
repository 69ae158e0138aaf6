#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

#include "AppIcon.h"
#include "NetLab.h"

// The windows are real Qt widgets on the offscreen platform: no display is needed. The main
// window's transport client opens on the one interface of a private namespace, 127.0.0.2,
// unless a test moves the window thread into a network of its own.
int main(int argc, char** argv) {
    orvanel::test::EnterEmptyNamespace();
    orvanel::test::NetNamespace host;
    host.Ip("link set lo up");
    host.Ip("addr add 127.0.0.2/8 dev lo");
    orvanel::test::ScopedNetns inHost(host);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    QApplication::setWindowIcon(orvanel::AppIcon());
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
