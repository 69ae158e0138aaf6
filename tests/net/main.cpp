/*
 * Runs the registered tests from an empty network namespace, entered before any test starts.
 */
#include <gtest/gtest.h>

#include "support/NetLab.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    orvanel::test::EnterEmptyNamespace();
    return RUN_ALL_TESTS();
}
