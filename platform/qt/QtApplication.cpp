/*
 * Reports exceptions that escape event dispatch in an error box, and turns SIGTERM and SIGINT into
 * a normal end of the Qt event loop. The signal handler writes one byte into one end of a socket
 * pair, and a QSocketNotifier on the other end drains it on the UI thread and exits the loop.
 * EndLoopOnTerminationSignal must run before the handlers can fire. The destructors clear the
 * handler's descriptor and restore the default dispositions.
 */
#include "platform/qt/QtApplication.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>

#include "platform/UserInterface.h"

namespace quorvel {

// Rethrowing is the only way to reach what() through an exception_ptr; exceptions not derived from
// std::exception fall through to the fixed text.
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

namespace {

// The write end of the signal pipe, for the signal handler (which may only call
// async-signal-safe functions such as write).
volatile sig_atomic_t g_signalWriteFd = -1;

extern "C" void OnTerminationSignal(int) {
    // The shared descriptor is read once, so the check and the write use the same value.
    const int fd = g_signalWriteFd;
    if (fd >= 0) {
        const char byte = 1;
        // The socket is nonblocking, so a full buffer drops the byte instead of blocking the
        // handler; the bytes already pending still wake the notifier.
        [[maybe_unused]] ssize_t written = write(fd, &byte, 1);
    }
}

} // namespace

// A socket pair: the signal handler writes into one end, the UI thread's event loop watches
// the other and ends the message loop when something arrives.
struct QtApplication::SignalPipe {
    int fds[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier;

    ~SignalPipe() {
        // The handler's descriptor is cleared before the sockets close, so a late signal cannot
        // write to a closed or reused descriptor.
        g_signalWriteFd = -1;
        notifier.reset();
        for (int fd : fds) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }
};

QtApplication::QtApplication(int& argc, char** argv) : QApplication(argc, argv) {}

QtApplication::~QtApplication() {
    // The dispositions are restored only when this object installed the handlers.
    if (signalPipe_ != nullptr) {
        struct sigaction standard = {};
        standard.sa_handler = SIG_DFL;
        sigaction(SIGTERM, &standard, nullptr);
        sigaction(SIGINT, &standard, nullptr);
    }
}

bool QtApplication::EndLoopOnTerminationSignal() {
    if (signalPipe_ != nullptr) {
        return true;
    }
    auto pipe = std::make_unique<SignalPipe>();
    // Nonblocking ends lets the drain loop stop when the socket is empty, and keep the handler
    // from ever blocking.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pipe->fds) != 0) {
        return false;
    }
    pipe->notifier = std::make_unique<QSocketNotifier>(pipe->fds[1], QSocketNotifier::Read);
    QObject::connect(pipe->notifier.get(), &QSocketNotifier::activated, [fd = pipe->fds[1]] {
        char buffer[16];
        // Every pending byte is drained, so several signals in a row end the loop once.
        while (read(fd, buffer, sizeof buffer) > 0) {
        }
        QCoreApplication::exit(0);
    });
    // The write end is published only after the reader is connected, so no byte can arrive before
    // it can be handled.
    g_signalWriteFd = pipe->fds[0];
    struct sigaction action = {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    signalPipe_ = std::move(pipe);
    return true;
}

bool QtApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ReportException(std::current_exception());
    }
    // Reached only after an exception was reported; the event then counts as not handled.
    return false;
}

} // namespace quorvel
