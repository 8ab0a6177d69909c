// SPDX-License-Identifier: MIT
// The converter tests' entry: the tests, or a role of a child process that a
// test starts (not itself a test, so that no test list shows it).
#include <gtest/gtest.h>

#include <cstring>

#include "test_child.h"

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--gps-child") == 0) return gps_child(argv[2]);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
