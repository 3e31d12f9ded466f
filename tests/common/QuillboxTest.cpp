/*
 * Tests StartQuillbox, which looks for the library in the install folder stored as Pfad under the
 * machine-wide StdEinstellungen key, calls its start function, and reports any failure as one
 * error message through the user interface. Each test stores a folder, starts, and then checks
 * either that single error or the calls recorded in a sandbox file. SetUp exports the record
 * file's path in an environment variable and TearDown removes it again, so no test sees another's
 * setting.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/Quillbox.h"
#include "common/SettingKeys.h"
#include "common/Settings.h"
#include "tests/support/ScriptedUserInterface.h"
#include "tests/support/TestSandbox.h"

namespace quorvel {
namespace {

// kStandIn holds a library with the start function and kWithoutStart one without it, as the test
// for that folder shows; both end in a slash.
const std::string kStandIn = QUORVEL_TEST_LIB_DIR "/quillbox/";
const std::string kWithoutStart = QUORVEL_TEST_LIB_DIR "/quillbox-without-start/";

class StartQuillboxTest : public ::testing::Test {
protected:
    void SetUp() override { setenv("QUILLBOX_STANDIN_RECORD", RecordFile().c_str(), 1); }
    void TearDown() override { unsetenv("QUILLBOX_STANDIN_RECORD"); }

    void SetInstallFolder(const std::string& folder) {
        WriteText(RegRoot::LocalMachine, keys::StdEinstellungen, keys::Pfad, folder);
    }
    std::filesystem::path RecordFile() const { return sandbox_.Root() / "quillbox-calls.txt"; }

    // ASSERT_EQ stops the test on a wrong count before index 0 is read; the remaining checks
    // require an error dialog with only an OK button and help context 0.
    void ExpectOneError(const std::string& text) {
        ASSERT_EQ(ui_.Messages().size(), 1u);
        EXPECT_EQ(ui_.Messages()[0].text, text);
        EXPECT_EQ(ui_.Messages()[0].type, MsgDlgType::Error);
        EXPECT_EQ(ui_.Messages()[0].buttons, mbOK);
        EXPECT_EQ(ui_.Messages()[0].helpContext, 0);
    }

    test::TestSandbox sandbox_;
    test::ScriptedUserInterface ui_;
};

TEST_F(StartQuillboxTest, WithoutInstallFolderTriesTheRootFolderAndReportsTheLibraryMissing) {
    // Never a bare name that the loader would look for along its search path.
    EXPECT_EQ(QuillboxLibraryPath(""), "/Quillbox.so");
    StartQuillbox();
    ExpectOneError("Quillbox.DLL konnte nicht geladen werden.");
}

TEST_F(StartQuillboxTest, AFolderWithoutTheLibraryIsReportedAsMissing) {
    // A sandbox folder that was never created, given with a trailing slash.
    SetInstallFolder((sandbox_.Root() / "opt" / "tarnwick").string() + "/");
    StartQuillbox();
    ExpectOneError("Quillbox.DLL konnte nicht geladen werden.");
}

TEST_F(StartQuillboxTest, ALibraryWithoutTheStartFunctionIsReported) {
    SetInstallFolder(kWithoutStart);
    StartQuillbox();
    ExpectOneError("Startfunktion konnte in DLL nicht gefunden werden.");
}

TEST_F(StartQuillboxTest, CallsTheStartFunctionWithTheProductNameAndKeepsTheLibraryLoaded) {
    SetInstallFolder(kStandIn);
    StartQuillbox();
    // Started twice so that the record shows whether the library stayed loaded between the calls.
    StartQuillbox();
    EXPECT_TRUE(ui_.Messages().empty());
    // Each line: call number within the loaded library | product | second argument. The
    // number goes on across both starts: the library was not unloaded in between.
    const std::string calls = test::ReadFileBytes(RecordFile());
    int first = 0;
    int second = 0;
    char product1[32] = {};
    char product2[32] = {};
    int reserved1 = -1;
    int reserved2 = -1;
    // Each %31[^|] reads at most 31 characters up to a bar, which leaves room for the terminator
    // in the 32-byte buffers; a count of 6 means both lines parsed, and the raw file is printed
    // otherwise.
    ASSERT_EQ(std::sscanf(calls.c_str(), "%d|%31[^|]|%d\n%d|%31[^|]|%d\n", &first, product1, &reserved1,
                          &second, product2, &reserved2),
              6)
        << calls;
    EXPECT_STREQ(product1, "Online-Updater");
    EXPECT_STREQ(product2, "Online-Updater");
    EXPECT_EQ(reserved1, 0);
    EXPECT_EQ(reserved2, 0);
    EXPECT_EQ(second, first + 1);
}

TEST_F(StartQuillboxTest, AnInstallFolderWithoutTrailingSlashStillFindsTheLibrary) {
    std::string folder = kStandIn;
    // Without its trailing slash the folder must still be joined to the library name with a
    // separator for the start to succeed.
    folder.pop_back();
    SetInstallFolder(folder);
    StartQuillbox();
    EXPECT_TRUE(ui_.Messages().empty());
    // Only the product and the second argument are checked, because the call number before the
    // first bar is not fixed here.
    EXPECT_NE(test::ReadFileBytes(RecordFile()).find("|Online-Updater|0\n"), std::string::npos);
}

} // namespace
} // namespace quorvel
