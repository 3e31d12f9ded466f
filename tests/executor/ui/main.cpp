// Window tests need an application object; they run on the offscreen platform.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/qt/QtApplication.h"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    quorvel::QtApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
