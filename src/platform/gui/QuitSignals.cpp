/*
 * Carries a caught signal's number as one byte through a socket pair to a notifier, which drains
 * it on the event loop and reports it; session and quit events are reported directly as 0. The
 * write end is shared by the whole process, so one object at a time owns the handlers.
 */
#include "platform/gui/QuitSignals.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMetaMethod>
#include <QSocketNotifier>
#ifndef QT_NO_SESSIONMANAGER
#include <QSessionManager>
#endif

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// The write end of the pipe, the only thing the handler touches.
volatile sig_atomic_t writeFd = -1;

extern "C" void OnQuitSignal(int signo) {
    // The write may change errno under the code that was interrupted.
    const int savedErrno = errno;
    const char byte = static_cast<char>(signo);
    const int fd = writeFd;
    if (fd >= 0) {
        // Non-blocking: with the pipe full, one more byte would tell nothing new.
        const ssize_t written = ::write(fd, &byte, 1);
        (void)written;
    }
    errno = savedErrno;
}
} // namespace

QuitSignals::QuitSignals(QObject* parent) : QObject(parent) {
    if (writeFd < 0) {
        int fds[2];
        // Non-blocking at both ends: the handler cannot stall, and the drain loop in ReadPipe ends
        // once the data is gone.
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) == 0) {
            readFd_ = fds[1];
            writeFd = fds[0];
            notifier_ = new QSocketNotifier(readFd_, QSocketNotifier::Read, this);
            connect(notifier_, &QSocketNotifier::activated, this, [this] { ReadPipe(); });
            // The handlers go in last, when the write end and its reader are ready for the first
            // signal.
            struct sigaction action = {};
            action.sa_handler = OnQuitSignal;
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_RESTART;
            installed_ = true;
            for (int i = 0; i < 3; ++i)
                if (::sigaction(kSignals[i], &action, &previous_[i]) != 0) installed_ = false;
        }
    }
    // Without a GUI application the cast gives null and signals remain the one source.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
#ifndef QT_NO_SESSIONMANAGER
        connect(app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { Report(0); });
#endif
        app->installEventFilter(this);
    }
}

QuitSignals::~QuitSignals() {
    if (readFd_ < 0) return;
    // The old handlers return before the descriptor closes, so that no late signal writes to a
    // closed or reused number.
    for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &previous_[i], nullptr);
    const int fd = writeFd;
    writeFd = -1;
    ::close(fd);
    delete notifier_;
    ::close(readFd_);
}

// Only observes: the event goes on to the application.
bool QuitSignals::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Quit && watched == QCoreApplication::instance()) Report(0);
    return QObject::eventFilter(watched, event);
}

void QuitSignals::ReadPipe() {
    // Several signals in a row make one request.
    char bytes[64];
    int signo = -1;
    for (;;) {
        const ssize_t n = ::read(readFd_, bytes, sizeof bytes);
        if (n <= 0) break;
        // The first byte wins: 15 followed by 2 gives Report(15).
        if (signo < 0) signo = static_cast<unsigned char>(bytes[0]);
    }
    if (signo >= 0) Report(signo);
}

void QuitSignals::Report(int signo) {
    requested_ = true;
    // With no listener the emission would be lost, so the running loops are ended instead.
    if (isSignalConnected(QMetaMethod::fromSignal(&QuitSignals::QuitRequested)))
        Q_EMIT QuitRequested(signo);
    else
        QCoreApplication::exit(0);
}
