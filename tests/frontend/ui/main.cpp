// Window tests need an application object; they run on the offscreen platform.
// "--scenario <name>" runs one scripted window scenario instead of the tests: the tests start
// a copy of this program that way, so that the log lands beside the copy in a sandbox.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/qt/QtApplication.h"

namespace quorvel::test {
int RunScenario(const std::string& name);
}

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (argc == 3 && std::string(argv[1]) == "--scenario") {
        quorvel::QtApplication application(argc, argv);
        return quorvel::test::RunScenario(argv[2]);
    }
    ::testing::InitGoogleTest(&argc, argv);
    quorvel::QtApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
