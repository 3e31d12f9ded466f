#include "platform/qt/QtApplication.h"

#include "platform/UserInterface.h"

namespace quorvel {

std::string ErrorText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
    }
    return "Unbekannter Fehler.";
}

void ReportException(const std::exception_ptr& error) {
    CurrentUserInterface().MessageBox(ErrorText(error), MsgDlgType::Error, mbOK, 0);
}

QtApplication::QtApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool QtApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ReportException(std::current_exception());
    }
    return false;
}

} // namespace quorvel
