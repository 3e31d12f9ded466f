// QuorvelUpdate, the executor: started by the frontend with the single argument "-DoUpdateJobs",
// it works through the update job file and ends.
//
// Environment: QUORVEL_SANDBOX (all folders and stores below one folder) and, for program-level
// tests on a machine without anyone to answer, QUORVEL_AUTO_ANSWER: when set, every message box
// is answered at once with its default button and its kind and text are written to standard
// error as one line "[<caption>] <text>" (with \\, \r and \n standing for a backslash, CR and LF).

#include <clocale>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "executor/ui/ExecutorProgram.h"
#include "platform/qt/QtApplication.h"
#include "platform/qt/QtUserInterface.h"

namespace {

using namespace quorvel;

class ExecutorUserInterface : public QtUserInterface {
public:
    ModalResult MessageBox(const std::string& text, MsgDlgType type, MsgDlgButtons buttons,
                           int helpContext) override {
        if (std::getenv("QUORVEL_AUTO_ANSWER") == nullptr) {
            return QtUserInterface::MessageBox(text, type, buttons, helpContext);
        }
        // One line per box: backslashes, CRs and LFs of the text written as \\, \r and \n.
        std::string line;
        for (char c : text) {
            line += c == '\\'   ? std::string("\\\\")
                    : c == '\r' ? std::string("\\r")
                    : c == '\n' ? std::string("\\n")
                                : std::string(1, c);
        }
        std::cerr << "[" << MsgDlgCaption(type) << "] " << line << std::endl;
        // The default button: OK, else Yes, else Retry, else the first one.
        for (MsgDlgBtn button : {mbOK, mbYes, mbRetry}) {
            if (buttons & button) {
                return FirstButtonResult(button);
            }
        }
        return FirstButtonResult(buttons);
    }
};

} // namespace

int main(int argc, char** argv) {
    QtApplication app(argc, argv);
    std::setlocale(LC_ALL, ""); // dates in the user's format
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName("QuorvelUpdate");

    ExecutorUserInterface ui;
    ScopedUserInterface installed(ui);
    // QApplication has taken its own options out of argv.
    return RunQuorvelUpdate(std::vector<std::string>(argv + 1, argv + argc));
}
