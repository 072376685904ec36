#include "platform/MessageLoop.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace messageloop {
namespace {
bool appEnding = false;
}

void ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void WaitSeconds(double seconds) {
    if (!(seconds > 0)) return;
    QElapsedTimer elapsed;
    elapsed.start();
    const qint64 budget = static_cast<qint64>(seconds * 1000.0);
    // A timer that fires at the deadline wakes the blocking pass below.
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(static_cast<int>(budget));
    while (elapsed.elapsed() < budget && !appEnding)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void WaitUntil(const std::function<bool()>& done) {
    // A slow heartbeat guarantees that done() is looked at again even when the
    // state it tests changes without an event of its own.
    QTimer heartbeat;
    heartbeat.start(100);
    while (!done() && !appEnding)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

bool AppEnding() { return appEnding; }

void SetAppEnding(bool ending) {
    appEnding = ending;
    if (ending)
        if (auto* d = QAbstractEventDispatcher::instance()) d->wakeUp();
}

} // namespace messageloop
