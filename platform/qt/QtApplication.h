#pragma once
// The application object of both programs and their general error report: an error that
// escapes an event handler is shown with its text in an error box ("Fehler") instead of
// ending the program, so the window that raised it stays usable.

#include <QApplication>

#include <exception>
#include <memory>
#include <string>
#include <utility>

namespace quorvel {

// The text an error box shows for an error: its message, or a general text for errors that
// carry none.
std::string ErrorText(const std::exception_ptr& error);

// Shows the error's text in the program's error box (through the installed user interface).
// UI thread only; blocks until the box is closed.
void ReportException(const std::exception_ptr& error);

// Wraps an event handler so that an error escaping it is reported right where it happened,
// before it can unwind through the toolkit's own frames.
template <class Handler> auto ReportingErrors(Handler handler) {
    return [handler = std::move(handler)](auto&&... args) {
        try {
            handler(std::forward<decltype(args)>(args)...);
        } catch (...) {
            ReportException(std::current_exception());
        }
    };
}

class QtApplication : public QApplication {
public:
    QtApplication(int& argc, char** argv);

    ~QtApplication() override;

    // Dispatches the event; an error that escapes its handler is reported, and the event
    // counts as not handled.
    bool notify(QObject* receiver, QEvent* event) override;

    // From now on SIGTERM and SIGINT (the session ending, Ctrl+C) end the message loop with
    // exit code 0 instead of killing the process, so the windows are destroyed in order and
    // their destroy handlers run. Returns false when the signals could not be taken over.
    bool EndLoopOnTerminationSignal();

private:
    struct SignalPipe;
    std::unique_ptr<SignalPipe> signalPipe_;
};

} // namespace quorvel
