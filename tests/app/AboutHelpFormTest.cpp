/*
 * Tests the About box and the help window as dialogs of their own, built from a harness
 * environment with no main window behind them. Each window test drives its dialog with synthetic
 * key and mouse events or a button click, then reads back its public widgets and what the harness
 * recorded: addresses opened and error dialogs. Order matters for the guide: a help window shows
 * the file that was there at its construction, so a test writes the file first and creates the
 * window second.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTextBlock>
#include <QTextEdit>
#include <memory>

#include "app/AboutBox.h"
#include "app/FormScale.h"
#include "app/HelpFrm.h"
#include "support/FormFixture.h"
#include "support/WaitFor.h"

namespace {

// Compared exactly, down to the ".!" and the two spaces. The file name in it is spelled
// differently from the OrvixReadme.Txt that the fixture writes.
const QString kNotFound = QStringLiteral("Orvix Client OrvixReadMe.txt file not found.!  Using default");

// The two windows on their own, in a fresh program directory.
class SideWindows : public ::testing::Test {
protected:
    // Takes bytes rather than a QString, so a test chooses its own line ends and encoding.
    void Write(const QByteArray& bytes) const { h.WriteFile(QStringLiteral("OrvixReadme.Txt"), bytes); }
    std::unique_ptr<THelpFrm> Help() { return std::make_unique<THelpFrm>(h.Env()); }

    // Shows the window, lets it take the focus, and sends the key to whatever
    // has the focus, as a keyboard would.
    static void PressKey(QDialog& w, int key) {
        // A window that is already visible is left as it is, so a caller can show it and place the
        // focus itself before sending the key.
        if (!w.isVisible()) {
            w.show();
            w.activateWindow();
            WaitFor([&] { return w.isActiveWindow(); }, 5000);
        }
        // With no focus widget in the application, for instance when the wait above ran out, the
        // key goes to the dialog itself.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &w;
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        // The press may already have closed the window. Sending the release to the same widget
        // relies on closing merely hiding the dialog, which the caller still owns.
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(target, &release);
    }

    // Blocks count from 0. A number past the end gives an invalid block, whose text is empty, so a
    // missing line reads like an empty one.
    static QString Line(const QTextEdit* edit, int i) { return edit->document()->findBlockByNumber(i).text(); }

    // Looks at the first match only, ignoring case. When nothing matches, the expectation fails
    // but the test goes on with a default format.
    static QTextCharFormat FormatAt(const QTextEdit* edit, const QString& part) {
        QTextCursor c = edit->document()->find(part);
        EXPECT_FALSE(c.isNull()) << part.toStdString();
        return c.charFormat();  // the format just before the cursor's end: inside the part
    }

    FormHarness h;  // its directory and recorders only: these tests build no main window
};

TEST_F(SideWindows, AboutBoxControls) {
    TAboutBox about(h.Env());
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About"));
    about.show();
    ASSERT_TRUE(WaitFor([&] { return about.isVisible(); }));
    // The design places scaled to the box's font; not resizable.
    const FormScale s = FormScale::For(about.font());
    EXPECT_GE(about.width(), s.X(298));
    EXPECT_GE(about.height(), s.Y(246));
    EXPECT_EQ(about.minimumSize(), about.maximumSize());
    EXPECT_EQ(about.Panel1->pos(), s.Rect({8, 8, 281, 169}).topLeft());
    EXPECT_GE(about.Panel1->width(), s.X(281));
    EXPECT_EQ(about.ProductName->text(), QStringLiteral("Orvix Client 3.0"));
    EXPECT_EQ(about.Version->text(), QStringLiteral("Orvix Client"));
    // The label shows the bare address; the query is added only when the link is opened, as the
    // next test checks.
    EXPECT_EQ(about.Label4->text(), about.LinkAddress());
    EXPECT_TRUE(about.OKButton->isDefault());
    EXPECT_EQ(about.OKButton->text(), QStringLiteral("OK"));
    ASSERT_EQ(about.ProgramIcon->size(), s.Rect({8, 8, 33, 25}).size());
    EXPECT_FALSE(about.ProgramIcon->pixmap().isNull()) << "the icon did not load";
}

TEST_F(SideWindows, AboutLinkOpensTheAddressWithItsQuery) {
    TAboutBox about(h.Env());
    about.show();
    const QPointF inside(about.Label4->width() / 2.0, about.Label4->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, inside, about.Label4->mapToGlobal(inside), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // In a release event the list of buttons still held no longer includes the left one, hence
    // NoButton here and LeftButton in the press.
    QMouseEvent release(QEvent::MouseButtonRelease, inside, about.Label4->mapToGlobal(inside), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(about.Label4, &press);
    QApplication::sendEvent(about.Label4, &release);
    // Comparing the whole list also proves that press and release together open the address once,
    // not twice.
    EXPECT_EQ(h.shell.opened, QStringList{about.LinkAddress() + QStringLiteral("?AID=2")});
}

TEST_F(SideWindows, KeysThatCloseEachWindow) {
    // The result is compared only in rows where the window closes, so the 0 in the first row is
    // never looked at. Enter on help's Close button gives Rejected, the same as Esc.
    struct Case {
        const char* name;
        bool help;
        int key;
        bool closes;
        int result;
    } cases[] = {
        {"Esc leaves the about box open", false, Qt::Key_Escape, false, 0},
        {"Enter presses OK", false, Qt::Key_Return, true, 1},
        {"Esc closes help", true, Qt::Key_Escape, true, QDialog::Rejected},
        {"Enter presses Close", true, Qt::Key_Return, true, QDialog::Rejected},
    };
    for (const auto& c : cases) {
        std::unique_ptr<QDialog> w;
        if (c.help) {
            w = Help();
        } else {
            w = std::make_unique<TAboutBox>(h.Env());
        }
        // -1 is neither Rejected (0) nor Accepted (1), so a match below means that closing the
        // window set the result.
        w->setResult(-1);
        PressKey(*w, c.key);
        EXPECT_EQ(!w->isVisible(), c.closes) << c.name;
        if (c.closes) {
            EXPECT_EQ(w->result(), c.result) << c.name;
        }
    }
}

TEST_F(SideWindows, EscClosesHelpWhileTheTextHasTheFocus) {
    auto help = Help();
    help->show();
    help->activateWindow();
    ASSERT_TRUE(WaitFor([&] { return help->isActiveWindow(); }, 5000));
    help->RichEdit1->setFocus();
    // Must hold before the key is sent: otherwise PressKey could deliver Esc to another widget,
    // and the test would pass without trying the text.
    ASSERT_TRUE(WaitFor([&] { return help->RichEdit1->hasFocus(); }, 5000));
    PressKey(*help, Qt::Key_Escape);
    EXPECT_FALSE(help->isVisible());
}

TEST_F(SideWindows, HelpWindowControls) {
    auto help = Help();
    EXPECT_EQ(help->windowTitle(), QStringLiteral("Orvix Client Help"));
    help->show();
    ASSERT_TRUE(WaitFor([&] { return help->isVisible(); }));
    const FormScale s = FormScale::For(help->font());
    EXPECT_GE(help->width(), s.X(398));
    EXPECT_GE(help->height(), s.Y(246));
    EXPECT_EQ(help->minimumSize(), help->maximumSize());
    EXPECT_EQ(help->RichEdit1->geometry(), s.Rect({8, 16, 385, 193}));
    EXPECT_TRUE(help->RichEdit1->isReadOnly());
    EXPECT_EQ(help->RichEdit1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // Tests the one bit: StrongFocus and WheelFocus include TabFocus too, so either would fail
    // here.
    EXPECT_FALSE(help->RichEdit1->focusPolicy() & Qt::TabFocus);
    EXPECT_EQ(help->CloseBtn->text(), QStringLiteral("&Close"));
    EXPECT_TRUE(help->CloseBtn->isDefault());
}

TEST_F(SideWindows, WithoutAGuideFileTheFirstLineSaysSo) {
    auto help = Help();
    // A missing guide is no error: it is told in the text, without a dialog.
    EXPECT_TRUE(h.dialogs.standardErrors.isEmpty());
    // The guide is looked for when the window is created, not when it is
    // first shown: one that appears in between is shown only by a window
    // created later.
    Write("Orvix Client\nnew guide\n");
    help->show();
    QStringList expected = THelpFrm::BuiltInGuide().split(QLatin1Char('\n'));
    // Makes sure that the line replaced next is the title, so the notice takes the title's place
    // and the rest of the guide follows unchanged.
    ASSERT_EQ(expected.first(), QStringLiteral("Orvix Client"));
    expected.first() = kNotFound;
    EXPECT_EQ(help->RichEdit1->toPlainText(), expected.join(QLatin1Char('\n')));

    // Shown again, it is the same window with the same text.
    QTextEdit* const shown = help->RichEdit1;
    help->CloseBtn->click();
    help->show();
    EXPECT_EQ(help->RichEdit1, shown);
    EXPECT_EQ(Line(help->RichEdit1, 0), kNotFound);
    auto later = Help();
    later->show();
    EXPECT_EQ(Line(later->RichEdit1, 1), QStringLiteral("new guide"));
}

TEST_F(SideWindows, BuiltInGuideCoversTheVolumeKeys) {
    const QString guide = THelpFrm::BuiltInGuide();
    for (const char* part : {"MaxVolume (default 67)", "ChirpVolume (default 60)", "BeepVolume (default 67)", "127",
                             "1. ", "5. "}) {
        EXPECT_TRUE(guide.contains(QLatin1String(part))) << part;
    }
}

TEST_F(SideWindows, PlainGuideFileIsShownAsItsLines) {
    // The byte 0xE9 alone is é in Latin-1 but not valid UTF-8. The expected text has it decoded,
    // each CR LF turned into one line end, and the last line end kept.
    Write("My guide\r\n<b>not bold</b> & <i>not markup</i>\r\ncaf\xe9\r\n");
    auto help = Help();
    help->show();
    EXPECT_EQ(help->RichEdit1->toPlainText(),
              QStringLiteral("My guide\n<b>not bold</b> & <i>not markup</i>\ncaf\u00e9\n"));
    EXPECT_FALSE(FormatAt(help->RichEdit1, QStringLiteral("not bold")).font().bold());
    EXPECT_FALSE(FormatAt(help->RichEdit1, QStringLiteral("not markup")).font().italic());
    EXPECT_TRUE(h.dialogs.standardErrors.isEmpty());
}

TEST_F(SideWindows, RtfGuideFileIsShownFormatted) {
    QFile rtf(QStringLiteral(ORVIX_TEST_SOURCE_DIR "/common/rtf/writer.rtf"));
    ASSERT_TRUE(rtf.open(QIODevice::ReadOnly));
    // The RTF is stored under the same .Txt name as a plain guide, so only its content can tell
    // the two apart.
    Write(rtf.readAll());
    auto help = Help();
    help->show();
    const QTextEdit* edit = help->RichEdit1;
    EXPECT_EQ(Line(edit, 0), QStringLiteral("Orvix Client guide"));
    EXPECT_EQ(Line(edit, 1), QStringLiteral("Plain start, bold bold italic bold again, plain end."));
    EXPECT_EQ(Line(edit, 3), QStringLiteral("Braces { and } and a backslash \\ stay; so do <b>tags</b> & ampersands."));

    const QTextCharFormat title = FormatAt(edit, QStringLiteral("Orvix Client guide"));
    EXPECT_TRUE(title.font().bold());
    EXPECT_DOUBLE_EQ(title.fontPointSize(), 16.0);
    // In "bold bold italic bold again" the first match starts at the second "bold", and the format
    // read is that of the final "c" of "italic".
    const QTextCharFormat both = FormatAt(edit, QStringLiteral("bold italic"));
    EXPECT_TRUE(both.font().bold());
    EXPECT_TRUE(both.font().italic());
    EXPECT_FALSE(FormatAt(edit, QStringLiteral("plain end")).font().bold());
    EXPECT_FALSE(FormatAt(edit, QStringLiteral("tags")).font().bold());
    // The line break inside a paragraph stays a break, the tab a tab.
    EXPECT_EQ(Line(edit, 2), QStringLiteral("First line\u2028second line\tafter tab"));
}

TEST_F(SideWindows, UnreadableGuideIsReportedAndTheBuiltInTextShown) {
    // A directory under the guide's name exists but cannot be read as a file, which sets this case
    // apart from a missing guide.
    ASSERT_TRUE(QDir(h.dir()).mkdir(QStringLiteral("OrvixReadme.Txt")));
    auto help = Help();
    // The report is made during construction, before the window is shown. The assertion also
    // guards the call to first() on the list.
    ASSERT_EQ(h.dialogs.standardErrors.size(), 1);
    EXPECT_TRUE(h.dialogs.standardErrors.first().contains(h.dir() + "OrvixReadme.Txt"))
        << h.dialogs.standardErrors.first().toStdString();
    help->show();
    // Here the built-in text keeps its title; the not-found notice does not replace it.
    EXPECT_EQ(help->RichEdit1->toPlainText(), THelpFrm::BuiltInGuide());
    EXPECT_EQ(h.dialogs.standardErrors.size(), 1);
}

} // namespace
