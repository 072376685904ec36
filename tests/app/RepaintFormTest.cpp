// What an idle window paints: the clock captions change once a second, and
// only their two labels are painted again, never the panel or the window
// behind them; the caret of the focused send box blinks, and only the box's
// editor is painted again.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QSet>
#include <QTimer>

#include "platform/TickTimer.h"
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

// 14:03:27 on a clock that stands still, two hours east of Greenwich.
TClientForm& StartAtFixedTime(FormHarness& h) {
    h.clock.fixed = std::make_unique<QDateTime>(QDate(2024, 1, 5), QTime(14, 3, 27), Qt::OffsetFromUTC, 7200);
    return h.Start();
}

// Another window takes the focus, so the send box's caret does not blink.
bool FocusElsewhere(QWidget& other, const QWidget& window) {
    other.show();
    other.activateWindow();
    return WaitFor([&] { return !window.isActiveWindow(); });
}

// The paints under way are over, so that a recording sees only new ones.
bool PaintsSettled(QWidget& window) {
    return WaitFor([&] {
        PaintRecorder settle(&window);
        QCoreApplication::processEvents();
        return settle.painted.isEmpty();
    });
}

TEST(IdleRepaint, AClockChangePaintsTheClockLabelsOnly) {
    FormHarness h;
    TClientForm& f = StartAtFixedTime(h);
    QWidget other;
    ASSERT_TRUE(FocusElsewhere(other, f));
    TClientForm::SetTimerEnabled(f.Timer1, false);
    f.Timer1Timer();
    // The first showing's paints are over before the recording starts.
    ASSERT_TRUE(PaintsSettled(f));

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

// With "Auto reconnect" on, the idle counter beside the box changes every
// few seconds; only its label is painted again, and painting its own
// background draws what the panel behind it drew.
TEST(IdleRepaint, TheIdleCounterPaintsItsLabelOnly) {
    FormHarness h;
    TClientForm& f = StartAtFixedTime(h);
    QWidget other;
    ASSERT_TRUE(FocusElsewhere(other, f));
    ASSERT_TRUE(PaintsSettled(f));
    f.ReconnectLbl->setText(QStringLiteral("10"));
    const bool fills = f.ReconnectLbl->autoFillBackground();
    const QImage asBuilt = f.grab().toImage();
    f.ReconnectLbl->setAutoFillBackground(!fills);
    const QImage otherWay = f.grab().toImage();
    f.ReconnectLbl->setAutoFillBackground(fills);
    EXPECT_TRUE(asBuilt == otherWay) << "the window looks different";

    for (const char* count : {"20", "990", "0"}) {
        SCOPED_TRACE(count);
        PaintRecorder recorder(&f);
        f.ReconnectLbl->setText(QString::fromLatin1(count));
        ASSERT_TRUE(WaitFor([&] { return recorder.painted.contains(f.ReconnectLbl); }));
        QCoreApplication::processEvents();
        QSet<QObject*> others = recorder.painted;
        others.remove(f.ReconnectLbl);
        EXPECT_TRUE(others.isEmpty()) << Names(others).toStdString();
    }
}

TEST(IdleRepaint, ACaretBlinkPaintsTheSendBoxEditorOnly) {
    FormHarness h;
    TClientForm& f = StartAtFixedTime(h);
    f.activateWindow();
    ASSERT_TRUE(WaitFor([&] { return f.isActiveWindow(); }));
    QLineEdit* edit = f.SendCmb->lineEdit();
    ASSERT_TRUE(edit->hasFocus());
    // The clocks show the (fixed) time and keep it.
    ASSERT_TRUE(WaitFor([&] { return f.LocalLbl->text() == QStringLiteral("14:03:27"); }));
    ASSERT_TRUE(PaintsSettled(f));
    // The editor covers its rectangle: drawing it as one that does changes no pixel of the window.
    ASSERT_TRUE(WaitFor([&] { return edit->testAttribute(Qt::WA_OpaquePaintEvent); }));
    const QImage opaque = f.grab().toImage();
    edit->setAttribute(Qt::WA_OpaquePaintEvent, false);
    const QImage layered = f.grab().toImage();
    edit->setAttribute(Qt::WA_OpaquePaintEvent, true);
    EXPECT_TRUE(opaque == layered) << "the window looks different";

    // Two blinks: the caret goes off and on again; only the editor is painted.
    for (int blink = 0; blink < 2; ++blink) {
        PaintRecorder recorder(&f);
        ASSERT_TRUE(WaitFor([&] { return recorder.painted.contains(edit); }, 10000));
        QCoreApplication::processEvents();
        QSet<QObject*> others = recorder.painted;
        others.remove(edit);
        EXPECT_TRUE(others.isEmpty()) << Names(others).toStdString();
    }
}

// A change that may change how the editor draws makes it an ordinary
// editor again until it has been tried anew; a disabled box is tried too.
TEST(IdleRepaint, TheEditorIsTriedAgainAfterAChange) {
    FormHarness h;
    TClientForm& f = h.Start();
    QLineEdit* edit = f.HttpCmb->lineEdit();
    ASSERT_TRUE(WaitFor([&] { return edit->testAttribute(Qt::WA_OpaquePaintEvent); }));
    f.HttpCmb->setEnabled(false);
    EXPECT_FALSE(edit->testAttribute(Qt::WA_OpaquePaintEvent));
    ASSERT_TRUE(WaitFor([&] { return edit->testAttribute(Qt::WA_OpaquePaintEvent); }));
    QPalette see = edit->palette();
    see.setBrush(QPalette::Base, QColor(255, 255, 255, 128));  // a box one can see through
    edit->setPalette(see);
    EXPECT_FALSE(edit->testAttribute(Qt::WA_OpaquePaintEvent));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(edit->testAttribute(Qt::WA_OpaquePaintEvent));
}

} // namespace
