#include "executor/ui/ExecutorProgram.h"

#include <QApplication>
#include <QTimer>

#include <exception>

#include "executor/ui/frmMain.h"
#include "platform/qt/QtApplication.h"
#include "platform/qt/QtUserInterface.h"

namespace quorvel {

int RunQuorvelUpdate(const std::vector<std::string>& arguments) {
    // The executor ends when its run ends (TfrmMain::Close), never because a message box was the
    // last window to close: in silent mode every box is such a window, and the quit it caused
    // would also close the next box before anyone could read it.
    QApplication::setQuitOnLastWindowClosed(false);
    auto* qtUi = dynamic_cast<QtUserInterface*>(&CurrentUserInterface());
    int result = 0;
    try {
        TfrmMain form(arguments);
        if (qtUi != nullptr) {
            qtUi->SetMainWindow(&form);
        }
        if (!form.Logic().TerminateRequested()) {
            if (form.Logic().ShowAtStart()) {
                form.show();
            }
            // The start step runs once the event loop runs, with or without a window.
            QTimer::singleShot(0, &form, ReportingErrors([&form] { form.Logic().StartStep(); }));
            QApplication::exec();
        }
        form.Logic().FormDestroy();
    } catch (...) {
        ReportException(std::current_exception());
        result = 1;
    }
    if (qtUi != nullptr) {
        qtUi->SetMainWindow(nullptr);
    }
    return result;
}

} // namespace quorvel
