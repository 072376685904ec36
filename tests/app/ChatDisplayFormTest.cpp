// The chat display: the line limit counted as shown, untrimmed additions,
// batches that must look exactly like one-by-one additions, and the user's own
// edits. The reference is a plain QPlainTextEdit driven line by line.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>
#include <functional>
#include <memory>

#include "app/ChatDisplay.h"
#include "common/LinePool.h"
#include "common/Text.h"
#include "support/WaitFor.h"

namespace {

constexpr int kLimit = ChatDisplay::kLimit;

// Screen lines of a plain text widget as its own layout counts them.
int ShownLineCount(QPlainTextEdit& w, bool wrap) {
    QTextDocument* doc = w.document();
    if (doc->isEmpty()) return 0;
    if (!wrap) return doc->blockCount();
    int total = 0;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        doc->documentLayout()->blockBoundingRect(b);  // lays the block out
        total += b.layout()->lineCount();
    }
    return total;
}

// The display as a plain widget would be with every line appended in turn.
class Reference {
public:
    explicit Reference(bool wrap) {
        edit.setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
        edit.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        edit.setHorizontalScrollBarPolicy(wrap ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAlwaysOn);
        edit.setUndoRedoEnabled(false);
        wrap_ = wrap;
    }
    void Add(const QString& line, bool trimmed) {
        if (trimmed)
            while (ShownLineCount(edit, wrap_) > kLimit) DeleteFirst();
        edit.appendPlainText(line);
        QTextCursor end(edit.document());
        end.movePosition(QTextCursor::End);
        edit.setTextCursor(end);
        edit.ensureCursorVisible();
    }
    QPlainTextEdit edit;

private:
    void DeleteFirst() {
        QTextCursor c(edit.document());
        c.movePosition(QTextCursor::Start);
        if (!c.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor))
            c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        c.removeSelectedText();
    }
    bool wrap_;
};

// Where the text at the top and at the bottom of the view starts.
std::pair<int, int> InView(QPlainTextEdit& w) {
    const int bottom = w.viewport()->height() - 2;
    return {w.cursorForPosition(QPoint(2, 2)).position(), w.cursorForPosition(QPoint(2, bottom)).position()};
}

void Show(QWidget& w) {
    w.resize(320, 240);
    w.show();
    ASSERT_TRUE(WaitFor([&] { return w.isVisible() && w.width() == 320; }));
}

QStringList Numbered(int from, int to, const QString& prefix = QStringLiteral("L")) {
    QStringList out;
    for (int i = from; i <= to; ++i) out << prefix + QString::number(i);
    return out;
}

// A line of n words, long enough to wrap into several screen lines.
QString Words(int n, int seed) {
    QString s;
    for (int i = 0; i < n; ++i) s += QStringLiteral("word%1 ").arg((seed * 7 + i) % 100);
    return s.trimmed();
}

TEST(ChatDisplay, TrimsToTheLimitBeforeEachAddition) {
    struct Case {
        const char* name;
        int untrimmedBefore, trimmedAdds, untrimmedAfter;
        int count;
        QString first, last;
    };
    const Case cases[] = {
        {"150 then one", 150, 1, 0, 151, "U1", "T1"},
        {"151 then one drops the oldest", 151, 1, 0, 151, "U2", "T1"},
        {"200 then one drops 50", 200, 1, 0, 151, "U51", "T1"},
        {"many additions", 0, 500, 0, 151, "T350", "T500"},
        {"untrimmed after a full display", 0, 151, 3, 154, "T1", "A3"},
        {"untrimmed after 200 additions", 0, 200, 1, 152, "T50", "A1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChatDisplay d;
        d.SetWordWrap(false);
        d.Clear();
        for (const QString& l : Numbered(1, c.untrimmedBefore, "U")) d.AddLineUntrimmed(l);
        for (const QString& l : Numbered(1, c.trimmedAdds, "T")) d.AddLine(l);
        for (const QString& l : Numbered(1, c.untrimmedAfter, "A")) d.AddLineUntrimmed(l);
        EXPECT_EQ(d.LineCount(), c.count);
        ASSERT_FALSE(d.Lines().isEmpty());
        EXPECT_EQ(d.Lines().first(), c.first);
        EXPECT_EQ(d.Lines().last(), c.last);
        EXPECT_EQ(d.toPlainText(), d.Lines().join(QLatin1Char('\n')));
    }
}

TEST(ChatDisplay, AfterUntrimmedOverflowTheNextAdditionTrimsBackTo151) {
    ChatDisplay d;
    d.SetWordWrap(false);
    d.Clear();
    for (const QString& l : Numbered(1, 151)) d.AddLine(l);
    d.AddLineUntrimmed(QStringLiteral("echo"));
    EXPECT_EQ(d.LineCount(), 152);
    d.AddLine(QStringLiteral("next"));
    EXPECT_EQ(d.LineCount(), 151);
    EXPECT_EQ(d.Lines().first(), QStringLiteral("L3"));
    EXPECT_EQ(d.Lines().mid(149), (QStringList{QStringLiteral("echo"), QStringLiteral("next")}));
}

TEST(ChatDisplay, WithWrapEachScreenLineCounts) {
    ChatDisplay d;
    Show(d);
    d.SetWordWrap(true);
    d.Clear();
    for (int i = 0; i < 120; ++i) d.AddLine(Words(12 + i % 9, i));
    const int shown = ShownLineCount(d, true);
    EXPECT_EQ(d.LineCount(), shown);
    EXPECT_GT(shown, d.Lines().size() + 20);  // the lines did wrap
    // Right after an addition: at most the limit plus the new line's own lines.
    QTextBlock last = d.document()->lastBlock();
    EXPECT_LE(shown - last.layout()->lineCount(), kLimit);
    EXPECT_LT(d.Lines().size(), 120);  // and older lines were dropped for it
    // Narrower: the same lines take more screen lines, counted anew.
    d.resize(200, 240);
    ASSERT_TRUE(WaitFor([&] { return d.width() == 200; }));
    EXPECT_EQ(d.LineCount(), ShownLineCount(d, true));
    EXPECT_GT(d.LineCount(), shown);
}

struct Mix {
    bool wrap;
    int lines;
};

class BatchEquivalence : public ::testing::TestWithParam<Mix> {};

// Lines of several kinds: short, wrapping, with a break inside, and now and
// then an untrimmed one.
void Feed(int n, const std::function<void(const QString&, bool)>& add) {
    for (int i = 0; i < n; ++i) {
        if (i % 97 == 5) add(QStringLiteral("echo %1").arg(i), false);
        else if (i % 13 == 0) add(Words(5 + i % 17, i), true);
        else if (i % 501 == 7) add(QStringLiteral("two\r\nparts %1").arg(i), true);
        else add(QStringLiteral("line %1").arg(i), true);
    }
}

TEST_P(BatchEquivalence, ABatchLooksExactlyLikeOneByOne) {
    const Mix m = GetParam();
    Reference ref(m.wrap);
    ChatDisplay batched, single;
    for (QPlainTextEdit* w : {&ref.edit, static_cast<QPlainTextEdit*>(&batched), static_cast<QPlainTextEdit*>(&single)})
        Show(*w);
    for (ChatDisplay* d : {&batched, &single}) {
        d->SetWordWrap(m.wrap);
        d->Clear();
    }
    const int blocksBefore = batched.document()->blockCount();
    // Several batches, as a flood's drains come: all but the last leave the
    // widget behind.
    int added = 0;
    batched.BeginBatch();
    Feed(m.lines, [&](const QString& l, bool trimmed) {
        trimmed ? batched.AddLine(l) : batched.AddLineUntrimmed(l);
        if (++added % 700 == 0) {
            batched.EndBatch(false);
            batched.BeginBatch();
        }
    });
    // Only the model changed so far.
    EXPECT_EQ(batched.document()->blockCount(), blocksBefore);
    batched.EndBatch();
    Feed(m.lines, [&](const QString& l, bool trimmed) {
        trimmed ? single.AddLine(l) : single.AddLineUntrimmed(l);
        ref.Add(l, trimmed);
    });

    const QString expected = ref.edit.toPlainText();
    EXPECT_EQ(batched.toPlainText(), expected);
    EXPECT_EQ(single.toPlainText(), expected);
    EXPECT_EQ(batched.Lines().join(QLatin1Char('\n')), expected);
    EXPECT_EQ(batched.LineCount(), ShownLineCount(ref.edit, m.wrap));
    EXPECT_EQ(single.LineCount(), batched.LineCount());
    // Scrolled to the end: the same lines in view, from the same top line.
    // (The scroll range itself depends on how much of the text above the view
    // the widget happened to lay out already, so it is not compared.)
    for (ChatDisplay* d : {&batched, &single}) {
        EXPECT_EQ(d->verticalScrollBar()->value(), d->verticalScrollBar()->maximum());
        EXPECT_EQ(InView(*d), InView(ref.edit)) << (d == &batched ? "batched" : "one by one");
        EXPECT_EQ(d->cursorRect(d->textCursor()), ref.edit.cursorRect(ref.edit.textCursor()));
        EXPECT_EQ(d->textCursor().position(), d->document()->characterCount() - 1);
    }
}

INSTANTIATE_TEST_SUITE_P(WrapAndNoWrap, BatchEquivalence,
                         ::testing::Values(Mix{false, 10000}, Mix{true, 10000}, Mix{true, 40}),
                         [](const auto& info) {
                             return std::string(info.param.wrap ? "Wrap" : "NoWrap") +
                                    std::to_string(info.param.lines);
                         });

// A received line shows exactly as the display text made from its bytes would,
// whether its text is made at once or only when it turns out to be shown:
// the same lines, bytes, screen-line count and widget text, in a batch and
// one by one, with and without wrap.
TEST(ChatDisplay, ReceivedLinesShowAsTheirDisplayText) {
    const QByteArray kinds[] = {
        "<Ann>plain ascii",
        "",
        "x",
        QByteArray("<Ann>") + Words(40, 3).toLatin1(),  // wraps
        "<Ann>two\r\nparts",
        "<Ann>lone\rcr",
        "<Ann>lone\nlf",
        "<Ann>tab\tand \x01 and \x7f",
        "<Ann>caf\xc3\xa9",                 // UTF-8
        "<Ann>caf\xe9",                     // not UTF-8: Latin-1
        "<Ann>hidden \xe2\x80\xae format",  // U+202E, shown as a marker
        "<Ann>line\xe2\x80\xa8separator",   // U+2028
    };
    for (const bool wrap : {false, true}) {
        // one by one, in one batch, or in batches of 300 that leave the widget
        // behind until a catch-up
        const char* const ways[] = {"one by one", "batch", "batches left behind"};
        for (const int batch : {0, 1, 2}) {
            SCOPED_TRACE(std::string(wrap ? "wrap, " : "no wrap, ") + ways[batch]);
            ChatDisplay received, reference;
            // The received display gives back the buffers of lines it drops.
            LinePool pool;
            received.SetLinePool(&pool);
            for (ChatDisplay* d : {&received, &reference}) {
                Show(*d);
                d->SetWordWrap(wrap);
                d->Clear();
            }
            for (const int n : {3, 400, 2000}) {
                SCOPED_TRACE(n);
                if (batch) received.BeginBatch(), reference.BeginBatch();
                for (int i = 0; i < n; ++i) {
                    const QByteArray& k = kinds[(i * 7 + n) % std::size(kinds)];
                    const QByteArray line = i % 3 == 0 ? k + " " + QByteArray::number(i) : k;
                    received.AddReceivedLine(line);
                    reference.AddLine(text::ReceivedToDisplay(line), line);
                    if (batch == 2 && i % 300 == 299) {
                        received.EndBatch(false);
                        received.BeginBatch();
                    }
                }
                if (batch) received.EndBatch(batch == 1), reference.EndBatch();
                if (batch && n == 2000) {
                    EXPECT_GT(pool.Spare(), 0u);
                }
                // What it gave back is written over, as the framer does.
                while (pool.Spare() > 0) pool.Take(16).fill('#');
                received.CatchUp();
                EXPECT_EQ(received.Lines(), reference.Lines());
                EXPECT_EQ(received.LineBytes(), reference.LineBytes());
                EXPECT_EQ(received.LineCount(), reference.LineCount());
                EXPECT_EQ(received.toPlainText(), reference.toPlainText());
            }
        }
    }
}

// A drain that leaves the widget behind gives back at once the buffers of the
// lines that can no longer be shown, and only those: the catch-up after the
// pool has handed them out again still shows every kept line as received.
TEST(ChatDisplay, ABatchLeftBehindGivesBackOnlyTheLinesThatCannotShow) {
    for (const bool wrap : {false, true}) {
        SCOPED_TRACE(wrap ? "wrap" : "no wrap");
        ChatDisplay d;
        LinePool pool;
        d.SetLinePool(&pool);
        Show(d);
        d.SetWordWrap(wrap);
        d.Clear();
        QList<QByteArray> sent;
        d.BeginBatch();
        for (int i = 0; i < 1000; ++i) {
            sent << "<Ann>line " + QByteArray::number(i);
            d.AddReceivedLine(QByteArray(sent.last().constData(), sent.last().size()));  // a buffer of its own
        }
        d.EndBatch(false);
        // kLimit lines before the last one may still show; the rest went back.
        EXPECT_EQ(pool.Spare(), size_t(1000 - (kLimit + 1)));
        while (pool.Spare() > 0) pool.Take(16).fill('#');
        d.CatchUp();
        const QList<QByteArray> kept = sent.mid(1000 - (kLimit + 1));
        EXPECT_EQ(d.LineBytes(), kept);
        QStringList texts;
        for (const QByteArray& b : kept) texts << QString::fromLatin1(b);
        EXPECT_EQ(d.toPlainText(), texts.join(QLatin1Char('\n')));
    }
}

TEST(ChatDisplay, LineBreaksInsideALineBecomeLinesOfTheirOwn) {
    struct Case {
        QString text;
        QStringList lines;
    };
    const Case cases[] = {
        {"a\r\nb", {"a", "b"}},
        {"a\rb\nc", {"a", "b", "c"}},
        {"a\n\nb", {"a", "", "b"}},
        {QString("a") + QChar(0x2029) + "b", {"a", "b"}},
        {"<b>bold?</b> &amp;", {"<b>bold?</b> &amp;"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        ChatDisplay d;
        Reference ref(false);
        d.Clear();
        d.AddLine(QStringLiteral("before"));
        ref.Add(QStringLiteral("before"), true);
        d.AddLine(c.text);
        ref.Add(c.text, true);
        EXPECT_EQ(d.Lines(), QStringList{QStringLiteral("before")} + c.lines);
        EXPECT_EQ(d.toPlainText(), ref.edit.toPlainText());
        EXPECT_EQ(d.LineCount(), 1 + c.lines.size());
    }
}

TEST(ChatDisplay, TheUsersTypingIsPartOfTheLines) {
    ChatDisplay d;
    Show(d);
    d.SetWordWrap(false);
    d.Clear();
    d.AddLine(QStringLiteral("one"));
    d.AddLine(QStringLiteral("two"));
    for (const auto& [key, text] : {std::pair{Qt::Key_X, QStringLiteral("x")}, std::pair{Qt::Key_Return, QStringLiteral("\r")},
                                    std::pair{Qt::Key_Y, QStringLiteral("y")}}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(&d, &press);
    }
    EXPECT_EQ(d.Lines(), (QStringList{QStringLiteral("one"), QStringLiteral("twox"), QStringLiteral("y")}));
    EXPECT_EQ(d.LineCount(), 3);
    d.AddLine(QStringLiteral("three"));
    EXPECT_EQ(d.Lines().last(), QStringLiteral("three"));
    EXPECT_EQ(d.toPlainText(), d.Lines().join(QLatin1Char('\n')));
}

// A display in a shown window, showing one line, "shown".
struct ShownDisplay {
    ShownDisplay() {
        auto* layout = new QVBoxLayout(&window);
        d = new ChatDisplay(&window);
        layout->addWidget(d);
        Show(window);
        d->Clear();
        d->AddLine(QStringLiteral("shown"));
    }
    QWidget window;
    ChatDisplay* d = nullptr;
};

TEST(ChatDisplay, InputOrAPaintDuringABatchShowsTheLinesSoFar) {
    ShownDisplay shown;
    QWidget& window = shown.window;
    ChatDisplay* d = shown.d;

    d->BeginBatch();
    d->AddLine(QStringLiteral("during"));
    EXPECT_EQ(d->toPlainText(), QStringLiteral("shown"));
    QEvent update(QEvent::UpdateRequest);
    QApplication::sendEvent(&window, &update);
    EXPECT_EQ(d->toPlainText(), QStringLiteral("shown\nduring"));

    d->AddLine(QStringLiteral("more"));
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Z, Qt::NoModifier, QStringLiteral("z"));
    QApplication::sendEvent(d, &press);
    d->EndBatch();
    // The key acted on the display as it then was: after the lines so far.
    EXPECT_EQ(d->Lines(), (QStringList{QStringLiteral("shown"), QStringLiteral("during"), QStringLiteral("morez")}));
    EXPECT_EQ(d->toPlainText(), QStringLiteral("shown\nduring\nmorez"));
}

// A batch may end with the widget left behind its lines; whatever comes
// first of a catch-up, a paint of the window, input or another line brings it
// up to date, with every line in order.
TEST(ChatDisplay, ABatchLeftBehindCatchesUpAtTheFirstOccasion) {
    const auto catchUp = [](ChatDisplay* d, QWidget& window) { d->CatchUp(); (void)window; };
    const auto paint = [](ChatDisplay*, QWidget& window) {
        QEvent update(QEvent::UpdateRequest);
        QApplication::sendEvent(&window, &update);
    };
    const auto key = [](ChatDisplay* d, QWidget&) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
        QApplication::sendEvent(d, &press);
    };
    const auto line = [](ChatDisplay* d, QWidget&) { d->AddLine(QStringLiteral("next")); };
    struct {
        const char* name;
        std::function<void(ChatDisplay*, QWidget&)> occasion;
        QString shown;
    } const cases[] = {
        {"catch-up", catchUp, QStringLiteral("shown\nb1\nb2")},
        {"window paint", paint, QStringLiteral("shown\nb1\nb2")},
        {"key press", key, QStringLiteral("shown\nb1\nb2")},
        {"another line", line, QStringLiteral("shown\nb1\nb2\nnext")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShownDisplay shown;
        QWidget& window = shown.window;
        ChatDisplay* d = shown.d;

        d->BeginBatch();
        d->AddLine(QStringLiteral("b1"));
        d->AddReceivedLine("b2");
        d->EndBatch(false);
        EXPECT_EQ(d->toPlainText(), QStringLiteral("shown"));
        // The lines are the display's already.
        EXPECT_EQ(d->Lines(), (QStringList{QStringLiteral("shown"), QStringLiteral("b1"), QStringLiteral("b2")}));
        EXPECT_EQ(d->toPlainText(), QStringLiteral("shown"));

        c.occasion(d, window);
        EXPECT_EQ(d->toPlainText(), c.shown);
        // Caught up, it goes on as usual.
        d->AddLine(QStringLiteral("last"));
        EXPECT_EQ(d->toPlainText(), c.shown + QStringLiteral("\nlast"));
    }
    // A batch that left nothing behind needs no catch-up.
    ChatDisplay d;
    d.BeginBatch();
    d.EndBatch(false);
    d.AddLine(QStringLiteral("x"));
    EXPECT_EQ(d.toPlainText(), QStringLiteral("x"));
}

TEST(ChatDisplay, ClearEmptiesModelAndWidget) {
    ChatDisplay d;
    d.AddLine(QStringLiteral("a"));
    d.AddLineUntrimmed(QStringLiteral("b"));
    d.BeginBatch();
    d.AddLine(QStringLiteral("c"));
    d.Clear();
    d.AddLine(QStringLiteral("d"));
    d.EndBatch();
    EXPECT_EQ(d.Lines(), QStringList{QStringLiteral("d")});
    EXPECT_EQ(d.toPlainText(), QStringLiteral("d"));
    d.Clear();
    EXPECT_TRUE(d.Lines().isEmpty());
    EXPECT_EQ(d.LineCount(), 0);
    EXPECT_TRUE(d.document()->isEmpty());
}

// With word wrap off, a line wider than the display must not leave the view
// scrolled sideways: every new line shows from its first column, where the
// sender's name stands, unless the user scrolled sideways by hand.
TEST(ChatDisplay, NewLinesShowFromTheFirstColumnUnlessScrolledByHand) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* d = new ChatDisplay(&window);
    layout->addWidget(d);
    Show(window);
    d->SetWordWrap(false);
    d->Clear();
    QScrollBar* bar = d->horizontalScrollBar();
    const QString wide = QStringLiteral("<wide>") + QString(400, QLatin1Char('x')) + QStringLiteral("end");
    // Whether the start of the last line is in view.
    auto lastLineStartShown = [&] {
        const QRect start = d->cursorRect(QTextCursor(d->document()->lastBlock()));
        return d->viewport()->rect().contains(start.center());
    };
    struct Step {
        const char* line;
        bool batch;
    };
    const Step steps[] = {{"<ann>first short one", false}, {"<bob>another short one", true}, {"<cy>d", false}};
    d->AddLine(wide);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.line);
        if (s.batch) d->BeginBatch();
        d->AddLine(QString::fromLatin1(s.line));
        if (s.batch) d->EndBatch();
        ASSERT_GT(bar->maximum(), 0);
        EXPECT_EQ(bar->value(), 0);
        EXPECT_TRUE(lastLineStartShown());
    }

    // Scrolled by hand: the view stays where the user put it.
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    const int byHand = bar->value();
    ASSERT_GT(byHand, 0);
    d->AddLine(wide);
    d->AddLine(QStringLiteral("<dee>short"));
    EXPECT_EQ(bar->value(), byHand);
    EXPECT_FALSE(lastLineStartShown());
    // Back at the first column by hand: new lines show from there again.
    bar->triggerAction(QAbstractSlider::SliderToMinimum);
    d->AddLine(wide);
    EXPECT_EQ(bar->value(), 0);
    // The vertical view still follows the end.
    EXPECT_EQ(d->verticalScrollBar()->value(), d->verticalScrollBar()->maximum());
}

// The display takes no tabs: Tab and Shift+Tab move the focus on, and the
// transcript gains no TAB.
TEST(ChatDisplay, TabAndShiftTabLeaveTheDisplay) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* before = new QLineEdit(&window);
    auto* d = new ChatDisplay(&window);
    auto* after = new QLineEdit(&window);
    layout->addWidget(before);
    layout->addWidget(d);
    layout->addWidget(after);
    Show(window);
    d->Clear();
    d->AddLine(QStringLiteral("line"));
    struct Case {
        Qt::KeyboardModifiers modifiers;
        QWidget* expected;
    };
    const Case cases[] = {{Qt::NoModifier, after}, {Qt::ShiftModifier, before}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.modifiers == Qt::NoModifier ? "Tab" : "Shift+Tab");
        d->setFocus(Qt::OtherFocusReason);
        ASSERT_EQ(window.focusWidget(), d);
        const Qt::Key key = c.modifiers == Qt::NoModifier ? Qt::Key_Tab : Qt::Key_Backtab;
        const QString text = c.modifiers == Qt::NoModifier ? QStringLiteral("\t") : QString();
        QKeyEvent press(QEvent::KeyPress, key, c.modifiers, text);
        QApplication::sendEvent(d, &press);
        EXPECT_EQ(window.focusWidget(), c.expected);
        EXPECT_EQ(d->Lines(), QStringList{QStringLiteral("line")});
        EXPECT_FALSE(d->toPlainText().contains(QLatin1Char('\t')));
    }
}

} // namespace
