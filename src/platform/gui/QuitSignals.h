#pragma once
// Turns the system's requests to quit into one signal on the GUI thread:
// SIGTERM, SIGINT and SIGHUP (through a self-pipe, since a signal handler may
// do next to nothing), the session manager's request to commit data before
// the session ends, and the application's quit event. Whoever hears it must
// close without asking anything: no person may be there to answer.
#include <QObject>
#include <csignal>

class QSocketNotifier;

class QuitSignals : public QObject {
    Q_OBJECT
public:
    explicit QuitSignals(QObject* parent = nullptr);
    // Puts the earlier handlers of the three signals back.
    ~QuitSignals() override;

    // False when the signal handlers could not be installed (for example while
    // another QuitSignals is alive); the other sources still report.
    bool Installed() const { return installed_; }

    static constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

    // True once a quit was requested. A request that comes while nobody
    // listens yet (the windows are still being built) ends every running
    // loop, a box's included, and waits here for whoever starts the run.
    bool Requested() const { return requested_; }

Q_SIGNALS:
    // signo is the signal's number, or 0 for a request from the session or
    // the application.
    void QuitRequested(int signo);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ReadPipe();
    void Report(int signo);

    QSocketNotifier* notifier_ = nullptr;
    int readFd_ = -1;
    bool installed_ = false;
    bool requested_ = false;
    struct sigaction previous_[3] = {};
};
