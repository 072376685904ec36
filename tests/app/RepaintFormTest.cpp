// What an idle window paints: the clock captions change once a second, and
// only their two labels are painted again, never the panel or the window
// behind them.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QPaintEvent>
#include <QSet>
#include <QTimer>

#include "support/FormFixture.h"
#include "support/WaitFor.h"

namespace {

// Records which widgets of a window receive paint events.
class PaintRecorder : public QObject {
public:
    explicit PaintRecorder(QWidget* window) {
        window->installEventFilter(this);
        for (QWidget* w : window->findChildren<QWidget*>()) w->installEventFilter(this);
    }
    QSet<QObject*> painted;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted.insert(watched);
        return false;
    }
};

QString Names(const QSet<QObject*>& widgets) {
    QStringList names;
    for (QObject* o : widgets)
        names << QString::fromLatin1(o->metaObject()->className()) + QLatin1Char(' ') + o->objectName();
    return names.join(QStringLiteral(", "));
}

TEST(IdleRepaint, AClockChangePaintsTheClockLabelsOnly) {
    FormHarness h;
    h.clock.fixed = std::make_unique<QDateTime>(QDate(2024, 1, 5), QTime(14, 3, 27), Qt::OffsetFromUTC, 7200);
    TClientForm& f = h.Start();
    // Another window has the focus, so the send box's caret does not blink.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(WaitFor([&] { return !f.isActiveWindow(); }));
    TClientForm::SetTimerEnabled(f.Timer1, false);
    f.Timer1Timer();
    // The first showing's paints are over before the recording starts.
    ASSERT_TRUE(WaitFor([&] {
        PaintRecorder settle(&f);
        QCoreApplication::processEvents();
        return settle.painted.isEmpty();
    }));

    struct Step {
        const char* what;
        QTime time;
        bool changes;
    } const steps[] = {
        {"a tick within the same second", QTime(14, 3, 27, 500), false},
        {"the next second", QTime(14, 3, 28), true},
        {"a new hour", QTime(15, 0, 0), true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        *h.clock.fixed = QDateTime(QDate(2024, 1, 5), s.time, Qt::OffsetFromUTC, 7200);
        PaintRecorder recorder(&f);
        TClientForm::SetTimerEnabled(f.Timer1, false);
        f.Timer1Timer();
        EXPECT_EQ(f.LocalLbl->text(), s.time.toString(QStringLiteral("HH:mm:ss")));
        if (s.changes) {
            ASSERT_TRUE(WaitFor([&] { return recorder.painted.contains(f.LocalLbl) && recorder.painted.contains(f.ZuluLbl); }));
        }
        // Whatever else was going to be painted has been by now.
        QCoreApplication::processEvents();
        QSet<QObject*> others = recorder.painted;
        others.remove(f.LocalLbl);
        others.remove(f.ZuluLbl);
        EXPECT_TRUE(others.isEmpty()) << Names(others).toStdString();
        if (!s.changes) {
            EXPECT_TRUE(recorder.painted.isEmpty()) << Names(recorder.painted).toStdString();
        }
    }
}

} // namespace
