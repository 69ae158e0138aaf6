#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

#include "AppIcon.h"

// The windows are real Qt widgets on the offscreen platform: no display is needed.
int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    QApplication::setWindowIcon(orvanel::AppIcon());
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
