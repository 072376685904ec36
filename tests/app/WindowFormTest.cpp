// The main window as built, its anchors and centring, its life cycle and its
// small commands, driven on the offscreen platform.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTimer>
#include <functional>
#include <map>
#include <set>

#include "app/ChatDisplay.h"
#include "app/FormScale.h"
#include "app/RadioGroup.h"
#include "platform/ClientSocket.h"
#include "platform/MessageLoop.h"
#include "platform/TickTimer.h"
#include "support/FormFixture.h"
#include "support/LoopbackServer.h"
#include "support/WaitFor.h"

namespace {

// The casts are tried in turn: labels, then buttons of every kind including check boxes, then
// group boxes by their title. Whatever is none of these, such as an edit or a combo box, gives an
// empty string, which is why those rows of the table below carry "" as caption. The ampersands of
// the shortcuts stay in the text.
QString Caption(QWidget* w) {
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title();
    return {};
}

// Gives the window an inside width and waits until the panels have followed.
bool ResizeInside(TClientForm& f, int width) {
    // Qt holds a resize to the window's minimum, so a width below it is never reached and the wait
    // ends in false. The panel is compared as well because it takes its new width only when the
    // layout has run, which may be later than the window's own change.
    f.resize(width, f.height());
    return WaitFor([&] { return f.width() == width && f.Panel1->width() == width; });
}

// Gives the window an outer width, border included, as the user drags it.
bool ResizeOuter(TClientForm& f, int width) {
    // The border is whatever the frame adds to the inside, possibly nothing. With a frame of 510
    // around an inside of 500 it is 10, so an outer width of 600 asks for an inside of 590. The
    // frame is measured again at the end, so a border that changed meanwhile gives false.
    const int border = f.frameGeometry().width() - f.width();
    return ResizeInside(f, width - border) && f.frameGeometry().width() == width;
}

// How a control follows the window's width: it stays, moves with the right
// edge, or stretches.
enum class Follow { Stays, Moves, Stretches };

// One row of the expectations. The control is reached through a function, not a pointer, so that
// the table needs no window to be built and serves whichever form it is handed. The place is
// relative to the control's own panel, not to the window.
struct ControlCase {
    const char* name;
    std::function<QWidget*(TClientForm&)> get;
    QString caption;
    QString hint;
    QRect place;  // at the design width, panels 490 pixels wide
    Follow follow;
    bool inTopPanel;
};

// The table is built anew on every call and holds unscaled design pixels. A row that moves is to
// be read from the right edge: NameEd starts at 307 in a panel of 490, so it stays 183 design
// pixels away from that edge at any width.
std::vector<ControlCase> Controls() {
    using F = TClientForm;
    // Single letters keep each row of the table on one line; W stands for the stretching rows
    // because S is taken by the ones that stay.
    const auto S = Follow::Stays, M = Follow::Moves, W = Follow::Stretches;
    return {
        {"Label2", [](F& f) { return f.Label2; }, "Selecte&d Server", "", {8, 2, 76, 13}, S, true},
        {"ServerEdit", [](F& f) { return f.ServerEdit; }, "", "Server name or IP address", {8, 16, 161, 21}, S, true},
        {"Label1", [](F& f) { return f.Label1; }, "&Port", "", {184, 2, 19, 13}, S, true},
        {"PortEdit", [](F& f) { return f.PortEdit; }, "", "Server Port", {184, 16, 41, 21}, S, true},
        {"Label7", [](F& f) { return f.Label7; }, "&Name", "", {339, 2, 28, 13}, M, true},
        {"NameEd", [](F& f) { return f.NameEd; }, "", "Common name", {307, 16, 97, 21}, M, true},
        {"SaveBtn", [](F& f) { return f.SaveBtn; }, "Save", "Save server, port, name to server list", {419, 18, 41, 17}, M, true},
        {"Label6", [](F& f) { return f.Label6; }, "Server &List", "", {8, 40, 50, 13}, S, true},
        {"LookUpCmb", [](F& f) { return f.LookUpCmb; }, "", "Lookup saved servers", {8, 54, 241, 21}, S, true},
        {"DeleteBtn", [](F& f) { return f.DeleteBtn; }, "Delete", "Delete selected server from list", {248, 56, 41, 17}, S, true},
        {"Label3", [](F& f) { return f.Label3; }, "&User Name", "", {307, 40, 53, 13}, M, true},
        {"UserEd", [](F& f) { return f.UserEd; }, "", "Name displayed to connected users", {307, 54, 97, 21}, M, true},
        {"TermGrp", [](F& f) { return f.TermGrp; }, "Terminator", "Terminate text lines with CR LF, CR or <EOR>", {421, 40, 65, 65}, M, true},
        {"EchoChk", [](F& f) { return f.EchoChk; }, "Half duplex", "Display transmitted text", {8, 88, 73, 17}, S, true},
        {"ChirpChk", [](F& f) { return f.ChirpChk; }, "Chirp", "Chirp when data is received", {104, 88, 49, 17}, S, true},
        {"WrapChk", [](F& f) { return f.WrapChk; }, "Word wrap", "Long lines will wrap to the next line", {8, 104, 73, 17}, S, true},
        {"TelNetChk", [](F& f) { return f.TelNetChk; }, "TelNet", "Use telnet protocol, not Orvix protocol", {339, 88, 57, 17}, M, true},
        {"ReconnectChk", [](F& f) { return f.ReconnectChk; }, "Auto reconnect", "Automatically reconnect to chat server", {339, 104, 97, 17}, M, true},
        // Attached to its box: it follows the right edge as the box does.
        {"ReconnectLbl", [](F& f) { return f.ReconnectLbl; }, "...", "", {416, 96, 9, 13}, M, true},
        {"SendCmb", [](F& f) { return f.SendCmb; }, "", "Sent text by hiting enter or the send button", {8, 8, 436, 21}, W, false},
        {"SendButton", [](F& f) { return f.SendButton; }, "&Send", "Send text to server", {451, 8, 33, 19}, M, false},
        {"HttpCmb", [](F& f) { return f.HttpCmb; }, "", "Select URL or email address", {8, 40, 436, 21}, W, false},
        {"GotoBtn", [](F& f) { return f.GotoBtn; }, "&Open", "Open browser, goto URL or send mail", {451, 40, 33, 19}, M, false},
        {"CNameEd", [](F& f) { return f.CNameEd; }, "", "Your computer name", {8, 72, 105, 21}, S, false},
        {"LocalLbl", [](F& f) { return f.LocalLbl; }, "Local", "Local time", {120, 76, 26, 13}, S, false},
        {"ZuluLbl", [](F& f) { return f.ZuluLbl; }, "Zulu", "UTC (zulu) time", {307, 76, 21, 13}, M, false},
        {"IPCmb", [](F& f) { return f.IPCmb; }, "", "IP addresses active on your computer", {363, 70, 120, 21}, M, false},
    };
}

// The design places, scaled to the window's font: the corner where the
// control starts, and a size it may only grow from (labels take their
// text's size). A control that follows the right edge starts as far from it
// as at design time.
void ExpectScaledPlace(TClientForm& f, const ControlCase& c) {
    // Works at any window width, because the surplus over the design width is worked out here and
    // added to the corner or to the size as the row's follow rule says.
    QWidget* w = c.get(f);
    const FormScale s = FormScale::For(f.font());
    const QRect scaled = s.Rect(c.place);
    // What the panel has beyond its scaled design width. At a scale of one, a panel 520 wide gives
    // 30: NameEd is then expected at 337 instead of 307, and SendCmb at least 466 wide instead of
    // 436.
    const int wider = w->parentWidget()->width() - s.X(490);
    QPoint corner = scaled.topLeft();
    if (c.follow == Follow::Moves) corner.rx() += wider;
    EXPECT_EQ(w->pos(), corner);
    // A label is held to exactly the size its text asks for; the design size in the table is not
    // compared for it.
    if (qobject_cast<QLabel*>(w)) {
        EXPECT_EQ(w->size(), w->sizeHint());
    } else {
        // Only a lower bound, since a style or font may need more room than the design gave. The
        // surplus counts for stretching controls alone; one that moves keeps its width and has had
        // the surplus added to its corner.
        EXPECT_GE(w->width(), scaled.width() + (c.follow == Follow::Stretches ? wider : 0));
        EXPECT_GE(w->height(), scaled.height());
    }
}

// Runs in two passes over the same table. The first, at the smallest width, checks the fixed
// properties and the design places and records every geometry; the second widens the window by 100
// and compares with the record. Controls whose design place is not checked are therefore still
// held to their follow rule.
TEST(Window, EveryControlHasItsCaptionHintPanelAndPlaceAndFollowsTheWidth) {
    FormHarness h;
    TClientForm& f = h.Start();
    const int smallest = f.minimumWidth();
    // Starting from the minimum leaves the later widening as the only change of width between the
    // two passes.
    ASSERT_TRUE(ResizeInside(f, smallest));
    std::map<std::string, QRect> before;
    for (const ControlCase& c : Controls()) {
        SCOPED_TRACE(c.name);
        QWidget* w = c.get(f);
        // Has to be fatal, as the lines after it use the pointer.
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->parentWidget(), c.inTopPanel ? f.Panel1 : f.Panel2);
        EXPECT_EQ(Caption(w), c.caption);
        EXPECT_EQ(w->toolTip(), c.hint);
        // Where design places overlap (Delete on the server list, the rows of
        // check boxes one pixel into each other, Auto reconnect into the
        // terminator group) or a grown control would leave the panel, the fit
        // moves them apart; the geometry tests hold those.
        static const std::set<std::string> moved = {"DeleteBtn", "EchoChk", "TelNetChk", "ReconnectChk",
                                                    "ReconnectLbl", "TermGrp"};
        // The controls in the set skip only this comparison; their parent, caption and hint have
        // been checked above.
        if (!moved.count(c.name)) ExpectScaledPlace(f, c);
        // Recorded for every control, the ones in the set included, because the second pass looks
        // each of them up by name. A missing name would silently give an empty rectangle there.
        before[c.name] = w->geometry();
    }
    ASSERT_TRUE(ResizeInside(f, smallest + 100));
    for (const ControlCase& c : Controls()) {
        SCOPED_TRACE(c.name);
        // A control that stays keeps this rectangle unchanged. LocalLbl must not shift at all,
        // ZuluLbl shifts by 100 to the right, and SendCmb keeps its corner and gains 100 in width.
        // The heights must stay the same for all three kinds.
        QRect expected = before[c.name];
        if (c.follow == Follow::Moves) expected.translate(100, 0);
        if (c.follow == Follow::Stretches) expected.setWidth(expected.width() + 100);
        EXPECT_EQ(c.get(f)->geometry(), expected);
    }
}

// The form is created but not shown, so these are the values set by construction alone. The
// caption still lacks its version and the display still holds its placeholder line; the test of
// the first showing covers what changes after that.
TEST(Window, AsBuiltBeforeTheFirstShowing) {
    FormHarness h;
    TClientForm& f = h.Create();
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Orvix Client"));
    // The design size scaled to the window's font, or more where the panels
    // needed it; the window is never made smaller.
    const FormScale s = FormScale::For(f.font());
    // Before the first showing Qt knows of no border, so the frame and the inside are the same
    // size and both this and the minimum can equal the fitted size.
    EXPECT_EQ(f.frameGeometry().size(), f.FittedWindowSize());
    EXPECT_EQ(f.minimumSize(), f.FittedWindowSize());
    EXPECT_GE(f.FittedWindowSize().width(), s.X(498));
    EXPECT_GE(f.FittedWindowSize().height(), s.Y(460));
    EXPECT_EQ(f.ServerEdit->text(), QStringLiteral(ORVIX_DEFAULT_SERVER));
    EXPECT_EQ(f.PortEdit->text(), QStringLiteral("3036"));
    EXPECT_EQ(f.PortEdit->maxLength(), 5);
    EXPECT_EQ(f.NameEd->text(), QStringLiteral("Chat demo"));
    EXPECT_TRUE(f.UserEd->text().isEmpty());
    EXPECT_EQ(f.TermGrp->Count(), 3);
    EXPECT_EQ(f.TermGrp->Button(0)->text(), QStringLiteral("CR LF"));
    EXPECT_EQ(f.TermGrp->Button(1)->text(), QStringLiteral("CR"));
    EXPECT_EQ(f.TermGrp->Button(2)->text(), QStringLiteral("<EOR>"));
    EXPECT_EQ(f.TermGrp->ItemIndex(), 0);
    EXPECT_TRUE(f.TelNetChk->isChecked());
    for (QCheckBox* box : {f.EchoChk, f.ChirpChk, f.WrapChk, f.ReconnectChk}) EXPECT_FALSE(box->isChecked());
    EXPECT_TRUE(f.ConnectBtn->isEnabled());
    EXPECT_FALSE(f.DisconnectButton->isEnabled());
    // The memo starts with its own name as text, which gives the next check something to lose.
    EXPECT_EQ(f.DisplayMemo->Lines(), QStringList{QStringLiteral("DisplayMemo")});
    // A paint of the window before the first showing clears the line shows it.
    QEvent paintRequest(QEvent::UpdateRequest);
    // Sent directly, so it has been handled by the time the call returns and no event loop is
    // needed.
    QCoreApplication::sendEvent(&f, &paintRequest);
    EXPECT_EQ(f.DisplayMemo->toPlainText(), QStringLiteral("DisplayMemo"));
    EXPECT_FALSE(f.DisplayMemo->isReadOnly());
    EXPECT_EQ(f.DisplayMemo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_TRUE(f.CNameEd->isReadOnly());
    EXPECT_EQ(f.CNameEd->focusPolicy(), Qt::NoFocus);
    // The base colour equals the button colour, so the read-only box looks like part of the panel
    // and not like a field to type in.
    EXPECT_EQ(f.CNameEd->palette().color(QPalette::Base), f.CNameEd->palette().color(QPalette::Button));
    EXPECT_EQ(f.CNameEd->text(), ClientSocket::LocalHostName());
    for (QComboBox* combo : {f.LookUpCmb, f.SendCmb, f.HttpCmb, f.IPCmb}) {
        EXPECT_TRUE(combo->isEditable());
        EXPECT_EQ(combo->count(), 0);
    }
    EXPECT_GE(f.Panel1->sizeHint().height(), s.Y(129));
    EXPECT_GE(f.Panel2->sizeHint().height(), s.Y(94));
    EXPECT_GE(f.Sbar->height(), s.Y(19));
    // The clock timer already runs in a window that was never shown, four times a second at 250
    // milliseconds, while the reconnect timer has its 30 seconds set but waits to be enabled.
    EXPECT_TRUE(f.Timer1->isActive());
    EXPECT_EQ(f.Timer1->interval(), 250);
    EXPECT_FALSE(f.Reconnect->isActive());
    EXPECT_EQ(f.Reconnect->interval(), 30000);
    EXPECT_EQ(f.AppDir, h.dir());
    EXPECT_EQ(f.IniPath, h.dir() + QStringLiteral("OrvixClient.Ini"));
    EXPECT_EQ(f.OpenDialog1Dir, h.dir());
    EXPECT_EQ(f.SaveDialog1Dir, h.dir());
    EXPECT_EQ(f.IdleTicks, 0);
    EXPECT_TRUE(f.LastToneTime.isValid());
    EXPECT_FALSE(f.ShownOnce);
}

// Counts the layout requests that reach the widgets it watches.
class LayoutRequests : public QObject {
public:
    // Counts up until a test sets it back to zero. The filter returns false, so the requests it
    // sees still reach their widgets and the layout goes on as if nobody watched.
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::LayoutRequest) ++count;
        return false;
    }
};

// The clocks change their captions every second: each keeps one size that
// fits every time of day, so a change repaints the label and lays out nothing.
TEST(Window, ClockCaptionsFitAnyTimeAndChangeWithoutALayout) {
    // Checks the room first and the quiet second: the captions must fit, then the layouts must
    // settle, and only then can a caption change be blamed for a new layout request.
    FormHarness h;
    TClientForm& f = h.Start();
    struct Clock {
        QLabel* label;
        QString suffix;
    };
    // The suffix is part of the width that must fit: the Zulu caption is one letter longer than
    // the local one.
    const Clock clocks[] = {{f.LocalLbl, QString()}, {f.ZuluLbl, QStringLiteral("z")}};
    for (const Clock& c : clocks) {
        SCOPED_TRACE(qPrintable(c.label->toolTip()));
        const QFontMetrics metrics(c.label->font());
        // Digits may differ in width in a proportional font. Each digit is put in all six places,
        // so '8' gives 88:88:88; no real time is made of digits wider than the widest of these ten
        // texts, and so the ten stand for every time of day.
        for (char d = '0'; d <= '9'; ++d) {
            const QString time = QStringLiteral("%1%1:%1%1:%1%1").arg(QLatin1Char(d)) + c.suffix;
            EXPECT_LE(metrics.horizontalAdvance(time), c.label->contentsRect().width()) << qPrintable(time);
        }
        EXPECT_GE(c.label->contentsRect().height(), metrics.height());
    }

    // The showing leaves layouts to settle, one level of the window per pass.
    LayoutRequests requests;
    // The three watched widgets are those between the clock labels and the top of the window, the
    // way a layout request climbs. The casts give the list one element type.
    for (QWidget* w : {static_cast<QWidget*>(&f), f.centralWidget(), f.Panel2}) w->installEventFilter(&requests);
    // The first pass always runs, and another follows as long as the last one saw a request, up to
    // 20. The bound turns a layout that keeps asking for another into a failure instead of a hang.
    for (int pass = 0; pass == 0 || (requests.count > 0 && pass < 20); ++pass) {
        requests.count = 0;
        QCoreApplication::sendPostedEvents();
    }
    // Without this zero the final count could hold requests left over from the showing. The
    // counter is not reset again, so the check after the loop covers exactly the caption changes.
    ASSERT_EQ(requests.count, 0) << "the window's layout does not settle";
    const QSize local = f.LocalLbl->size(), zulu = f.ZuluLbl->size();
    for (const char* time : {"23:59:59", "00:00:00", "18:48:08", "11:11:11"}) {
        f.LocalLbl->setText(QLatin1String(time));
        f.ZuluLbl->setText(QLatin1String(time) + QLatin1Char('z'));
        // Layout requests are posted, not sent, so they must be delivered here to be counted.
        // Going through the whole event loop is avoided, as the clock timer could then write its
        // own captions in between.
        QCoreApplication::sendPostedEvents();
    }
    EXPECT_EQ(requests.count, 0);
    EXPECT_EQ(f.LocalLbl->size(), local);
    EXPECT_EQ(f.ZuluLbl->size(), zulu);
}

// Each part must start exactly where the one above it ends, and the last must end at the window's
// bottom, so neither a gap nor an overlap between them can pass. Together with the equal widths
// this leaves no strip of the window uncovered below the top panel's start.
TEST(Window, TopToBottomPanelDisplayStatusBarPanel) {
    FormHarness h;
    TClientForm& f = h.Start();
    EXPECT_EQ(f.frameGeometry().size(), f.FittedWindowSize());
    const FormScale s = FormScale::For(f.font());
    // Positions are mapped to the window because y() is relative to a widget's parent, and the
    // parts need not share one.
    auto top = [&](QWidget* w) { return w->mapTo(&f, QPoint(0, 0)).y(); };
    EXPECT_GE(f.Panel1->height(), s.Y(129));
    EXPECT_GE(f.Panel2->height(), s.Y(94));
    EXPECT_EQ(top(f.DisplayMemo), top(f.Panel1) + f.Panel1->height());
    EXPECT_EQ(top(f.Sbar), top(f.DisplayMemo) + f.DisplayMemo->height());
    EXPECT_EQ(top(f.Panel2), top(f.Sbar) + f.Sbar->height());
    EXPECT_EQ(top(f.Panel2) + f.Panel2->height(), f.height());
    for (QWidget* w : {f.Panel1, static_cast<QWidget*>(f.DisplayMemo), static_cast<QWidget*>(f.Sbar), f.Panel2})
        EXPECT_EQ(w->width(), f.width());
}

TEST(Window, MenuItemsAndToggles) {
    FormHarness h;
    TClientForm& f = h.Create();
    const QList<QAction*> top = f.MainMenu1->actions();
    // Fatal, because the entries are read by index below.
    ASSERT_EQ(top.size(), 3);
    // File is a menu and is found in the bar through the action that opens it; About and Help are
    // plain actions that sit in the bar themselves.
    EXPECT_EQ(top[0], f.File1->menuAction());
    EXPECT_EQ(top[0]->text(), QStringLiteral("&File"));
    EXPECT_EQ(top[1], f.About1);
    EXPECT_EQ(f.About1->text(), QStringLiteral("&About"));
    EXPECT_EQ(top[2], f.Help1);
    EXPECT_EQ(f.Help1->text(), QStringLiteral("&Help"));
    struct Item {
        QAction* action;
        const char* caption;
        bool checkable;
    };
    const Item items[] = {{f.Logchat1, "&Log chat", true},
                          {f.SendFile1, "&Send File", false},
                          {f.DataWindowsave1, "&Data Window save", false},
                          {f.Beeponconnect1, "&Enable sound effects", true},
                          {f.SetFont1, "Set &Font", false},
                          {f.ConfirmShutdown1, "&Confirm Shutdown", true},
                          {f.Exit1, "&Exit", false}};
    ASSERT_EQ(f.File1->actions().size(), 7);
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(items[i].caption);
        EXPECT_EQ(f.File1->actions()[i], items[i].action);
        EXPECT_EQ(items[i].action->text(), QString::fromUtf8(items[i].caption));
        EXPECT_EQ(items[i].action->isCheckable(), items[i].checkable);
        EXPECT_FALSE(items[i].action->isChecked());
        if (items[i].checkable) {
            // The click toggles the mark and does nothing else.
            items[i].action->trigger();
            EXPECT_TRUE(items[i].action->isChecked());
            // The second trigger takes the mark off again, so both directions are checked and each
            // item is left as it was found.
            items[i].action->trigger();
            EXPECT_FALSE(items[i].action->isChecked());
        }
    }
    EXPECT_TRUE(h.dialogs.standardErrors.isEmpty());
}

// Walks Qt's focus chain once round, starting at the display, and notes the widgets where the Tab
// key would stop. The chain also holds panels, labels and inner parts of controls, which have to
// be filtered out before it can be compared.
TEST(Window, TabOrderRunsThroughTheDisplayThenTopPanelThenBottomPanel) {
    FormHarness h;
    TClientForm& f = h.Create();
    const QList<QWidget*> expected = {f.DisplayMemo, f.ServerEdit, f.PortEdit, f.NameEd, f.SaveBtn, f.LookUpCmb,
                                      f.DeleteBtn, f.UserEd, f.TermGrp, f.ConnectBtn, f.DisconnectButton, f.EchoChk,
                                      f.ChirpChk, f.WrapChk, f.TelNetChk, f.ReconnectChk, f.SendCmb, f.SendButton,
                                      f.HttpCmb, f.GotoBtn, f.IPCmb};
    QList<QWidget*> seen;
    QWidget* w = f.DisplayMemo;
    // The walk normally ends when it is back at the display. The bound ends it as well should the
    // chain never lead back there, and the comparison then fails instead of the test hanging.
    for (int guard = 0; guard < 500; ++guard) {
        QWidget* unit = w;
        // The three radio buttons of the group count as the group itself, the way a user tabbing
        // through sees them.
        if (qobject_cast<QRadioButton*>(w) && w->parentWidget() == f.TermGrp) unit = f.TermGrp;
        // A widget with a focus proxy passes the focus on, as the editor inside a combo box does
        // to its box, so counting it would list the same stop twice.
        const bool tabStop = (w->focusPolicy() & Qt::TabFocus) && w->window() == &f && !w->focusProxy();
        // Only neighbours are merged: three radio buttons in a row give one entry, but a control
        // met again later in the chain would appear twice and fail the comparison.
        if (tabStop && (seen.isEmpty() || seen.last() != unit)) seen.append(unit);
        w = w->nextInFocusChain();
        if (w == f.DisplayMemo) break;
    }
    EXPECT_EQ(seen, expected);
    EXPECT_FALSE(seen.contains(f.CNameEd));
}

// The buddy is what makes a caption's shortcut work: the P of "&Port" puts the focus in the port
// box. Qt supports this for plain text labels, so the text format is checked along with it.
TEST(Window, LabelsLeadToTheirControls) {
    FormHarness h;
    TClientForm& f = h.Create();
    const std::pair<QLabel*, QWidget*> buddies[] = {{f.Label2, f.ServerEdit}, {f.Label1, f.PortEdit},
                                                    {f.Label7, f.NameEd},     {f.Label6, f.LookUpCmb},
                                                    {f.Label3, f.UserEd}};
    for (const auto& [label, control] : buddies) {
        SCOPED_TRACE(label->text().toStdString());
        EXPECT_EQ(label->buddy(), control);
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    }
}

TEST(Window, ConnectAndDisconnectMeetAtTheMiddleOfTheOuterWidth) {
    FormHarness h;
    TClientForm& f = h.Start();
    // With a smallest width of 498 the widths are 500, 501, 600 and 498. Halving gives 250 for
    // both 500 and 501, and the last step back to 498 shows that the pair also returns when the
    // window shrinks.
    const int smallest = f.FittedWindowSize().width();
    // The outer width halved with the remainder dropped: an odd width puts
    // the pair where the even width below it does.
    const int widths[] = {smallest + 2, smallest + 3, smallest + 102, smallest};
    // Measured once before any resizing, so that a button that changed its width with the window
    // would be noticed.
    const int connectWidth = f.ConnectBtn->width();
    for (int width : widths) {
        SCOPED_TRACE(width);
        ASSERT_TRUE(ResizeOuter(f, width));
        // Connect ends and Disconnect begins at the same x. That x is half the outer width but is
        // used as a position inside the panel, so the pair is not centred on the panel when there
        // is a border.
        EXPECT_EQ(f.ConnectBtn->x(), width / 2 - connectWidth);
        EXPECT_EQ(f.DisconnectButton->x(), width / 2);
        EXPECT_EQ(f.ConnectBtn->width(), connectWidth);
        EXPECT_EQ(f.DisconnectButton->y(), f.ConnectBtn->y());
    }
}

// A box the program fills (a picked saved server, the computer name, the
// address list) shows the start of its text, however long; typing goes on
// at the caret.
TEST(Window, FilledBoxesShowTheStartOfTheirText) {
    FormHarness h;
    const QString longName = QStringLiteral("loopback server on this very machine kept for the tests");
    // Written before the form starts, so that the saved servers are there when it loads them. The
    // fields are separated by tabs in the file and by commas in the list, as the lookup below
    // expects.
    h.WriteFile(QStringLiteral("ServerList.txt"),
                "chat.example\t3036\tplain\r\n127.0.0.1\t4000\t" + longName.toUtf8() + "\r\n");
    TClientForm& f = h.Start();
    const int picked = f.LookUpCmb->findText(QStringLiteral("127.0.0.1,4000,") + longName);
    ASSERT_GE(picked, 0);
    f.LookUpCmb->setCurrentIndex(picked);
    // Qt emits this signal only for a choice made by the user; setting the index from code does
    // not, so the test has to emit it to run what a pick does.
    Q_EMIT f.LookUpCmb->activated(picked);  // as the user picks it
    ASSERT_EQ(f.NameEd->text(), longName);
    // The check is worth something only if the name does not fit: with a short name the start
    // would be in view wherever the caret stood.
    ASSERT_GT(f.NameEd->fontMetrics().horizontalAdvance(longName), f.NameEd->width());
    for (QLineEdit* box : {f.NameEd, f.ServerEdit, f.PortEdit, f.LookUpCmb->lineEdit(), f.CNameEd}) {
        SCOPED_TRACE(box->parentWidget() == f.LookUpCmb ? "LookUpCmb" : qPrintable(box->toolTip()));
        EXPECT_EQ(box->cursorPosition(), 0);
        // The caret is at position 0, so where it is drawn tells where the text begins. Within two
        // average characters of the left edge means that the text has not been scrolled.
        EXPECT_LT(box->inputMethodQuery(Qt::ImCursorRectangle).toRect().left(), box->fontMetrics().averageCharWidth() * 2) << "the start is out of view";
    }
    // The user's typing stays where the caret is.
    f.NameEd->setFocus();
    // Puts the caret at the end without selecting, so the letter must be added there. If the box
    // jumped back to the start on every change of text, the name would not end in "x".
    f.NameEd->end(false);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QApplication::sendEvent(f.NameEd, &press);
    EXPECT_EQ(f.NameEd->text(), longName + QLatin1Char('x'));
}

// The four boxes are editable combo boxes as Qt makes them, their lists
// included: the list of each opens as that of a box made editable the usual
// way. The saved-server and address boxes complete what is typed from their
// lists; the send and link boxes complete nothing.
TEST(Window, EditableBoxesAreQtsOwnAndCompleteOnlyWhereMeant) {
    // Compares each box with an ordinary editable combo box built beside it, not with fixed
    // values, so the expectations hold under any style. The order matters: absence of a completer
    // must be checked before the first key, because typing creates it.
    FormHarness h;
    TClientForm& f = h.Start();
    struct Box {
        const char* name;
        QComboBox* combo;
        bool completes;
    };
    for (const Box& box : {Box{"LookUpCmb", f.LookUpCmb, true}, Box{"SendCmb", f.SendCmb, false},
                           Box{"HttpCmb", f.HttpCmb, false}, Box{"IPCmb", f.IPCmb, true}}) {
        SCOPED_TRACE(box.name);
        QComboBox* combo = box.combo;
        combo->clear();
        // Both boxes get the same two items, one in upper and one in lower case at the start, so
        // that the completion below can be tried against the other letter case each time.
        combo->addItems({QStringLiteral("Alpha.example"), QStringLiteral("beta.example")});
        // Made editable the usual way, beside it, with the same font.
        QComboBox usual(combo->parentWidget());
        // Same parent, font and size as the real box, and placed just below it, so a difference
        // found later comes from the box itself. It lives for one round of the loop and is then
        // removed from the panel.
        usual.setFont(combo->font());
        usual.setEditable(true);
        usual.setInsertPolicy(QComboBox::NoInsert);
        usual.addItems({QStringLiteral("Alpha.example"), QStringLiteral("beta.example")});
        usual.setGeometry(combo->geometry().translated(0, combo->height()));
        usual.show();

        QLineEdit* edit = combo->lineEdit();
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(combo->insertPolicy(), QComboBox::NoInsert);
        EXPECT_EQ(combo->focusPolicy(), usual.focusPolicy());
        EXPECT_EQ(edit->hasFrame(), usual.lineEdit()->hasFrame());
        EXPECT_EQ(edit->contextMenuPolicy(), usual.lineEdit()->contextMenuPolicy());
        EXPECT_EQ(edit->palette().color(QPalette::Base), usual.lineEdit()->palette().color(QPalette::Base));
        EXPECT_EQ(edit->palette().color(QPalette::Text), usual.lineEdit()->palette().color(QPalette::Text));
        EXPECT_EQ(edit->geometry().size(), usual.lineEdit()->geometry().size());
        // Nothing is completed before anything is typed: a box that completes
        // gets its completer with the first key.
        EXPECT_TRUE(combo->findChildren<QCompleter*>().isEmpty());

        // The lists open alike and show the same items, each opened alone.
        auto open = [](QComboBox* c) {
            // The picture is taken of the frame around the list, so its border is compared too,
            // and the list is closed before returning so that the next one opens alone. A list
            // without such a frame gives a null image.
            c->showPopup();
            EXPECT_TRUE(WaitFor([c] { return c->view()->isVisible(); }));
            auto* frame = qobject_cast<QFrame*>(c->view()->parentWidget());
            const QImage shot = frame ? frame->grab().toImage() : QImage();
            c->hidePopup();
            return shot;
        };
        const QImage shot = open(combo), usualShot = open(&usual);
        // Two null images are equal, so the comparison after this would prove nothing if neither
        // list had been drawn.
        EXPECT_FALSE(shot.isNull());
        EXPECT_EQ(shot, usualShot);
        QAbstractItemView* view = combo->view();
        QAbstractItemView* usualView = usual.view();
        EXPECT_EQ(view->model()->rowCount(), 2);
        EXPECT_EQ(view->verticalScrollBarPolicy(), usualView->verticalScrollBarPolicy());
        EXPECT_EQ(view->horizontalScrollBarPolicy(), usualView->horizontalScrollBarPolicy());
        EXPECT_EQ(view->hasMouseTracking(), usualView->hasMouseTracking());
        EXPECT_STREQ(combo->itemDelegate()->metaObject()->className(), usual.itemDelegate()->metaObject()->className());
        EXPECT_EQ(view->font(), usualView->font());
        auto* frame = qobject_cast<QFrame*>(view->parentWidget());
        auto* usualFrame = qobject_cast<QFrame*>(usualView->parentWidget());
        // Stops before either pointer is used below.
        ASSERT_TRUE(frame && usualFrame);
        EXPECT_EQ(frame->frameStyle(), usualFrame->frameStyle());
        EXPECT_EQ(frame->lineWidth(), usualFrame->lineWidth());

        // Picking an item from the list puts it in the box.
        combo->setCurrentIndex(1);
        EXPECT_EQ(edit->text(), QStringLiteral("beta.example"));

        // Typing the start of an item in another letter case, as a keyboard
        // does: to whatever has the focus.
        auto typeInto = [&](QWidget* focusedBefore, const QString& letter) {
            // A fatal check inside this lambda leaves only the lambda, not the test; the checks
            // after the call then fail in their turn. The box is emptied first so that the key
            // press starts a new text.
            edit->clear();
            f.activateWindow();
            ASSERT_TRUE(WaitFor([&] { return f.isActiveWindow(); }));
            // The focus is first put elsewhere and awaited, so that the box really gains it anew,
            // even when it already had it from the round before.
            focusedBefore->setFocus();
            ASSERT_TRUE(WaitFor([&] { return focusedBefore->hasFocus(); }));
            combo->setFocus();
            ASSERT_TRUE(WaitFor([&] { return edit->hasFocus(); }));
            // Qt's key codes for letters are the upper case characters, while the text carries the
            // letter as typed: "a" becomes the key A with the text "a". The event goes to the
            // application's focus widget, so the box must pass it on to its editor itself.
            QKeyEvent press(QEvent::KeyPress, letter.at(0).toUpper().unicode(), Qt::NoModifier, letter);
            QApplication::sendEvent(QApplication::focusWidget(), &press);
        };
        typeInto(f.ServerEdit, QStringLiteral("a"));
        if (box.completes) {
            QCompleter* completer = combo->completer();
            ASSERT_NE(completer, nullptr);
            // Exactly one, so the box has neither kept a second completer nor been given one by Qt
            // in addition to its own.
            EXPECT_EQ(combo->findChildren<QCompleter*>().size(), 1);
            const QCompleter* qts = usual.completer();
            ASSERT_NE(qts, nullptr);
            EXPECT_EQ(completer->completionMode(), QCompleter::InlineCompletion);
            EXPECT_EQ(completer->caseSensitivity(), Qt::CaseInsensitive);
            EXPECT_EQ(completer->completionMode(), qts->completionMode());
            EXPECT_EQ(completer->caseSensitivity(), qts->caseSensitivity());
            EXPECT_EQ(completer->completionColumn(), qts->completionColumn());
            EXPECT_EQ(completer->filterMode(), qts->filterMode());
            EXPECT_EQ(completer->modelSorting(), qts->modelSorting());
            EXPECT_EQ(completer->model(), combo->model());
            EXPECT_EQ(completer->widget(), combo);
            // The typed "a" matches "Alpha.example" regardless of case. The typed letter is kept,
            // the rest is filled in from the item, and that rest is selected so that the next key
            // replaces it.
            EXPECT_EQ(edit->text(), QStringLiteral("alpha.example"));
            EXPECT_EQ(edit->selectedText(), QStringLiteral("lpha.example"));
            // The focus leaves and comes back: typing completes again, from the
            // same completer.
            typeInto(f.ServerEdit, QStringLiteral("B"));
            // The same object as before, so coming back to the box does not build a new completer.
            // "B" finds "beta.example" and keeps its capital, giving "Beta.example" with all but
            // the first letter selected.
            EXPECT_EQ(combo->completer(), completer);
            EXPECT_EQ(edit->text(), QStringLiteral("Beta.example"));
            EXPECT_EQ(edit->selectedText(), QStringLiteral("eta.example"));
        } else {
            EXPECT_EQ(combo->completer(), nullptr);
            EXPECT_TRUE(combo->findChildren<QCompleter*>().isEmpty());
            // The letter stands alone although "Alpha.example" is in the list and would match.
            EXPECT_EQ(edit->text(), QStringLiteral("a"));
        }
    }
}

// The counterpart of the test before the showing: the placeholder line is gone and the caption has
// gained its version. The focus is reported as the combo box, not as the editor inside it.
TEST(Window, FirstShowingClearsTheDisplaySetsTheCaptionAndFocusesTheSendBox) {
    FormHarness h;
    TClientForm& f = h.Start();
    EXPECT_TRUE(f.ShownOnce);
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Orvix Client 3.0"));
    EXPECT_TRUE(f.DisplayMemo->Lines().isEmpty());
    EXPECT_EQ(f.focusWidget(), f.SendCmb);
}

// All three things the first showing sets or loads are changed by hand before the window is
// hidden, so a repeat of any of them would overwrite a value checked here.
TEST(Window, SecondShowingLoadsNothingAndKeepsTheDisplay) {
    FormHarness h;
    TClientForm& f = h.Start();
    f.AddDisplayLine(QStringLiteral("kept"));
    f.ServerEdit->setText(QStringLiteral("changed.example"));
    f.setWindowTitle(QStringLiteral("retitled"));
    f.hide();
    f.show();
    EXPECT_EQ(f.DisplayMemo->Lines(), QStringList{QStringLiteral("kept")});
    EXPECT_EQ(f.ServerEdit->text(), QStringLiteral("changed.example"));
    EXPECT_EQ(f.windowTitle(), QStringLiteral("retitled"));
}

TEST(Window, WordWrapDecidesTheScrollBars) {
    struct Case {
        bool wrap;
        Qt::ScrollBarPolicy horizontal;
    };
    // Each case differs from the one before, because a check box reports only a real change. The
    // third repeats the first to show that wrapping can be switched back on after it was off.
    const Case cases[] = {{true, Qt::ScrollBarAlwaysOff}, {false, Qt::ScrollBarAlwaysOn}, {true, Qt::ScrollBarAlwaysOff}};
    FormHarness h;
    TClientForm& f = h.Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wrap);
        f.WrapChk->setChecked(c.wrap);  // a change from code runs the click behaviour too
        EXPECT_EQ(f.DisplayMemo->WordWrap(), c.wrap);
        EXPECT_EQ(f.DisplayMemo->lineWrapMode(), c.wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
        EXPECT_EQ(f.DisplayMemo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        EXPECT_EQ(f.DisplayMemo->horizontalScrollBarPolicy(), c.horizontal);
        // The policies change at once, but the bars appear or vanish when the view is laid out, so
        // their visibility is awaited. Without wrapping both bars show even when the text is
        // short.
        EXPECT_TRUE(WaitFor([&] {
            return f.DisplayMemo->verticalScrollBar()->isVisible() &&
                   f.DisplayMemo->horizontalScrollBar()->isVisible() == !c.wrap;
        }));
    }
}

TEST(Window, CloseQueryAsksOnlyWhenConfirmationIsOn) {
    struct Case {
        const char* name;
        bool confirm;
        bool answer;
        bool closes;
        int questions;
    };
    // The last case has the answer "no" and closes all the same, which shows that the answer plays
    // no part when no question is asked.
    const Case cases[] = {{"confirm, yes", true, true, true, 1},
                          {"confirm, no", true, false, false, 1},
                          {"no confirmation", false, false, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case needs a harness of its own, since a close hides the window, stops its timer,
        // writes the settings and raises a flag that belongs to the whole application. The second
        // case expects that flag lowered after the first has raised it.
        FormHarness h;
        TClientForm& f = h.Start();
        f.ConfirmShutdown1->setChecked(c.confirm);
        h.dialogs.defaultAnswer = c.answer;
        // close() returns whether the window accepted, so the result of the query can be read
        // directly.
        EXPECT_EQ(f.close(), c.closes);
        EXPECT_EQ(h.dialogs.questions.size(), c.questions);
        for (const QString& q : h.dialogs.questions) EXPECT_EQ(q, QStringLiteral("Shut down Orvix?"));
        EXPECT_EQ(f.isVisible(), !c.closes);
        // The close writes the settings; a refused close writes nothing.
        EXPECT_EQ(QFileInfo::exists(h.path(QStringLiteral("OrvixClient.Ini"))), c.closes);
        EXPECT_EQ(f.Timer1->isActive(), !c.closes);
        EXPECT_EQ(messageloop::AppEnding(), c.closes);
        EXPECT_TRUE(h.dialogs.standardErrors.isEmpty());
    }
}

TEST(Window, ExitAsksTheWindowToClose) {
    FormHarness h;
    TClientForm& f = h.Start();
    f.ConfirmShutdown1->setChecked(true);
    // The refusal comes first, because the window must still be there for the second try.
    h.dialogs.defaultAnswer = false;
    f.Exit1->trigger();
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(h.dialogs.questions, QStringList{QStringLiteral("Shut down Orvix?")});
    h.dialogs.defaultAnswer = true;
    f.Exit1->trigger();
    EXPECT_FALSE(f.isVisible());
    EXPECT_TRUE(QFileInfo::exists(h.path(QStringLiteral("OrvixClient.Ini"))));
}

// The close has to happen while the connect call is still waiting, so it is scheduled from the
// status message that announces the attempt. The zero timer lets that message finish first and
// fires from the events handled during the wait.
TEST(Window, CloseDuringAPendingConnectEndsTheWait) {
    PendingPort pending;
    FormHarness h;
    TClientForm& f = h.Start();
    f.ConfirmShutdown1->setChecked(false);
    f.UserEd->setText(QStringLiteral("Tom"));
    f.ServerEdit->setText(QStringLiteral("127.0.0.1"));
    f.PortEdit->setText(QString::number(pending.port()));
    bool closedDuringWait = false;
    QObject::connect(f.Sbar, &QStatusBar::messageChanged, &f, [&](const QString& m) {
        if (m.startsWith(QStringLiteral("Attempting connection to 127.0.0.1/")))
            QTimer::singleShot(0, &f, [&] { closedDuringWait = f.close(); });
    });
    // The click is called directly and not through the button, so the lines below run after the
    // whole attempt, the nested close included.
    f.ConnectBtnClick();  // returns only once the wait has ended
    EXPECT_TRUE(closedDuringWait);
    EXPECT_FALSE(f.isVisible());
    // The close query leaves an attempt alone; the wait ended because the
    // application is ending.
    EXPECT_EQ(f.CliSocket->State(), SocketState::wsConnecting);
    EXPECT_TRUE(messageloop::AppEnding());
    EXPECT_TRUE(QFileInfo::exists(h.path(QStringLiteral("OrvixClient.Ini"))));
    // Events that come after the close reach nothing.
    const QStringList shown = f.DisplayMemo->Lines();
    // Closing the socket ends the attempt that is still open. The window has already closed, so
    // this must add no line to the display and raise no error box.
    f.CliSocket->Close();
    EXPECT_EQ(f.DisplayMemo->Lines(), shown);
    EXPECT_TRUE(h.dialogs.standardErrors.isEmpty());
}

// Gives each save test a shown form with four known lines and an empty folder "saves". The harness
// owns the form, so the pointer is good for as long as the fixture lives.
class DataWindowSave : public ::testing::Test {
protected:
    void SetUp() override {
        f = &h.Start();
        // The harness folder's path ends in a separator, as the names joined to it here and
        // elsewhere require.
        ASSERT_TRUE(QDir(h.dir()).mkpath(QStringLiteral("saves")));
        f->AddDisplayLine(QStringLiteral("first line"));
        // The accented letter takes two bytes in UTF-8 and the tag must survive as text, so the
        // saved bytes reveal both a wrong encoding and any treatment as markup.
        f->AddDisplayLine(QString::fromUtf8("caf\xc3\xa9 <b>"));
        // An empty line in the middle shows that the save keeps blank lines and does not skip
        // them.
        f->AddDisplayLineUntrimmed(QString());
        f->AddDisplayLine(QStringLiteral("last"));
    }
    FormHarness h;
    TClientForm* f = nullptr;
};

TEST_F(DataWindowSave, WritesEveryLineWithCrLfAndRemembersTheFolder) {
    const QString target = h.dir() + QStringLiteral("saves/display.txt");
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // Longer than the new content on purpose: if the save wrote over the start without cutting the
    // file, the tail of this text would remain.
    old.write("an older and much longer file that the save replaces whole\r\n");
    old.close();
    h.dialogs.savePath = target;
    f->DataWindowsave1->trigger();
    EXPECT_EQ(h.dialogs.saveDirs, QStringList{h.dir()});
    QFile saved(target);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // Read in binary, so the line ends are seen as written. The last line has its CR LF too, and
    // the empty one appears as two pairs in a row.
    EXPECT_EQ(saved.readAll(), QByteArray("first line\r\ncaf\xc3\xa9 <b>\r\n\r\nlast\r\n"));
    // Compared as folders and not as strings, so a separator at the end of either path makes no
    // difference.
    EXPECT_EQ(QDir(f->SaveDialog1Dir), QDir(h.dir() + QStringLiteral("saves")));
    // A second save is the way to see that the dialog now opens in the folder of the first one.
    f->DataWindowsave1->trigger();
    EXPECT_EQ(QDir(h.dialogs.saveDirs.last()), QDir(h.dir() + QStringLiteral("saves")));
    EXPECT_TRUE(h.dialogs.standardErrors.isEmpty());
}

TEST_F(DataWindowSave, CancelWritesNothingAndKeepsTheFolder) {
    // An empty path stands for a dialog that the user has cancelled.
    h.dialogs.savePath.clear();
    const QStringList before = QDir(h.dir()).entryList(QDir::Files);
    f->DataWindowsave1->trigger();
    EXPECT_EQ(h.dialogs.saveDirs.size(), 1);
    EXPECT_EQ(f->SaveDialog1Dir, h.dir());
    EXPECT_EQ(QDir(h.dir()).entryList(QDir::Files), before);
    // Both places are looked at: the listing covers files directly in the harness folder, and this
    // the subfolder, which must still be empty.
    EXPECT_TRUE(QDir(h.dir() + QStringLiteral("saves")).isEmpty());
}

TEST_F(DataWindowSave, AFailureIsReportedAndTheDisplayIsUntouched) {
    const QStringList shown = f->DisplayMemo->Lines();
    struct Case {
        const char* name;
        QString path;
    };
    // Neither path can be opened for writing: the first has no parent folder, the second is itself
    // a folder.
    const Case cases[] = {{"missing folder", h.dir() + QStringLiteral("no/such/folder/x.txt")},
                          {"a folder stands there", h.dir() + QStringLiteral("saves")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared in each round so that exactly one message per failure can be demanded.
        h.dialogs.standardErrors.clear();
        h.dialogs.savePath = c.path;
        f->DataWindowsave1->trigger();
        ASSERT_EQ(h.dialogs.standardErrors.size(), 1);
        EXPECT_FALSE(h.dialogs.standardErrors.first().isEmpty());
        EXPECT_EQ(f->DisplayMemo->Lines(), shown);
    }
    // The failed save must not have removed or replaced the folder that was in its way.
    EXPECT_TRUE(QFileInfo(h.dir() + QStringLiteral("saves")).isDir());
}

// The two throws have different types, and for both the exception's own message reaches the box,
// in the order thrown. That the third call still runs shows that nothing escaped from the first
// two.
TEST(Window, AnErrorEscapingAHandlerGoesToTheStandardErrorBox) {
    FormHarness h;
    TClientForm& f = h.Create();
    bool after = false;
    f.Guarded([] { throw std::runtime_error("disk on fire"); });
    f.Guarded([] { throw SocketError("Winsock.GetHostName failed"); });
    f.Guarded([&] { after = true; });
    EXPECT_EQ(h.dialogs.standardErrors,
              (QStringList{QStringLiteral("disk on fire"), QStringLiteral("Winsock.GetHostName failed")}));
    EXPECT_TRUE(after);
}

// Starting a QTimer that already runs begins its interval anew, so one enabled more often than its
// interval would never fire. A restart is detected by the timer's id, and the minute-long interval
// keeps it from firing during the test.
TEST(Window, EnablingARunningTimerDoesNotRestartIt) {
    QTimer timer;
    timer.setInterval(60000);
    TClientForm::SetTimerEnabled(&timer, true);
    ASSERT_TRUE(timer.isActive());
    const int id = timer.timerId();
    TClientForm::SetTimerEnabled(&timer, true);
    EXPECT_EQ(timer.timerId(), id);
    EXPECT_TRUE(timer.isActive());
    TClientForm::SetTimerEnabled(&timer, false);
    EXPECT_FALSE(timer.isActive());
}

TEST(Window, StatusAndTimeTexts) {
    FormHarness h;
    h.clock.fixed = std::make_unique<QDateTime>(QDate(2024, 3, 5), QTime(7, 8, 9));
    TClientForm& f = h.Start();
    // Single digits throughout, so each field must show its leading zero.
    EXPECT_EQ(f.TimeText(), QStringLiteral("07:08:09"));
    f.SetStatus(QStringLiteral("<b>not bold</b>"));
    EXPECT_EQ(f.Sbar->currentMessage(), QStringLiteral("<b>not bold</b>"));
}

TEST(WaitSeconds, ZeroOrLessReturnsAtOnceWithoutProcessing) {
    // The flag is shared by the whole process and a test that closed a window may have left it
    // raised, so it is lowered before waiting.
    messageloop::SetAppEnding(false);
    for (double seconds : {0.0, -1.0}) {
        SCOPED_TRACE(seconds);
        bool ran = false;
        QTimer::singleShot(0, [&] { ran = true; });
        messageloop::WaitSeconds(seconds);
        EXPECT_FALSE(ran);
        // The timer refers to a variable of this round, so it must have run before the round ends.
        // It also proves that the event was waiting all along and was merely not handled by the
        // call above.
        ASSERT_TRUE(WaitFor([&] { return ran; }));
    }
}

TEST(WaitSeconds, KeepsHandlingEventsUntilTheTimeHasPassed) {
    messageloop::SetAppEnding(false);
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    // Up to 15 ticks fit into 0.3 seconds, but one is enough to show that events are handled,
    // which keeps the test steady on a busy machine.
    timer.start(20);
    QElapsedTimer elapsed;
    elapsed.start();
    messageloop::WaitSeconds(0.3);
    EXPECT_GE(elapsed.elapsed(), 300);
    EXPECT_GE(ticks, 1);
}

} // namespace
