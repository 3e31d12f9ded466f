// The update frontend: probes the working folder, creates the main window and the program's
// other windows, and runs the message loop. With "-a" as its first argument it searches for
// updates without showing a window and ends by itself.

#include <exception>
#include <string>
#include <vector>

#include "common/Folders.h"
#include "frontend/ui/mainFrontend.h"
#include "platform/qt/QtApplication.h"
#include "platform/qt/QtUserInterface.h"

int main(int argc, char* argv[]) {
    // Taken before the application object strips the toolkit's own options from argv.
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);

    quorvel::QtApplication application(argc, argv);
    application.setApplicationName("QuorvelOnlineUpdater");
    application.setApplicationDisplayName("Quorvel Online-Updater");
    // Closing the main window ends the program; while it waits hidden in the tray, another
    // window closing must not.
    application.setQuitOnLastWindowClosed(false);
    // The session ending lets the program end like a closed window: the log is still saved.
    application.EndLoopOnTerminationSignal();

    quorvel::QtUserInterface userInterface;
    quorvel::ScopedUserInterface installed(userInterface);

    int exitCode = 0;
    try {
        quorvel::CheckWorkDirAccess();
        quorvel::TfrmMain frmMain(arguments);
        userInterface.SetMainWindow(&frmMain);
        if (frmMain.ShowMainForm()) {
            frmMain.show();
        }
        exitCode = application.exec();
    } catch (...) {
        quorvel::ReportException(std::current_exception());
        exitCode = 1;
    }
    return exitCode;
}
