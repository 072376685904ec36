/*
 * Drives the link list and its open button on the real form, with the desktop, dialogs and files
 * replaced by the harness. Received lines enter through HarvestLinks or HandleIncomingLine and end
 * up as entries of HttpCmb; a click on GotoBtn sends the box text to the recorded desktop calls or
 * puts a refusal in the status bar. Entries have both a shown text and the bytes they came as, and
 * several tests depend on the difference.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QStatusBar>

#include "app/ChatDisplay.h"

#include "app/FieldBytes.h"
#include "support/FormFixture.h"

namespace {

const QString kRefused = QStringLiteral("Only web, FTP and mail addresses are opened");

QStringList Items(const QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
    return items;
}

// The form belongs to the harness, so the pointer is valid only as long as the harness lives. Each
// test gets a new fixture and with it a newly started form.
class LinkList : public ::testing::Test {
protected:
    void SetUp() override { form = &harness.Start(); }
    FormHarness harness;
    TClientForm* form = nullptr;
};

TEST_F(LinkList, HarvestKeepsTheListBoundedAndTheTypedText) {
    for (int i = 1; i <= 12; ++i) form->HttpCmb->addItem(QStringLiteral("www.site%1.example").arg(i));
    // The text is set after the entries are added, because Qt makes the first entry of an empty
    // combo box current and shows it in the edit field.
    form->HttpCmb->setEditText(QStringLiteral("typed by me"));

    form->HarvestLinks("<Bob>www.new.example");
    QStringList items = Items(form->HttpCmb);
    ASSERT_EQ(items.size(), 12);
    EXPECT_EQ(items.first(), QStringLiteral("www.site2.example"));
    EXPECT_EQ(items.last(), QStringLiteral("www.new.example"));
    EXPECT_EQ(form->HttpCmb->currentText(), QStringLiteral("typed by me"));

    // Listed already apart from case: only the oldest goes.
    form->HarvestLinks("<Bob>WWW.NEW.EXAMPLE");
    EXPECT_EQ(form->HttpCmb->count(), 12);
    // Not a chat line: nothing happens at all.
    form->HarvestLinks("www.other.example");
    // The snapshot dates from after the first harvest, so equality means that neither later line
    // added, removed or moved an entry.
    EXPECT_EQ(Items(form->HttpCmb), items);
}

TEST_F(LinkList, ReceivedBytesAreShownAndNotListedTwice) {
    // With an empty list, the first entry added could become current and fill the box; the check
    // at the end makes sure the box stays empty.
    form->HttpCmb->setEditText(QString());
    form->HarvestLinks("<Bob>www.caf\xe9.example");           // not UTF-8: shown as Latin-1
    form->HarvestLinks("<Bob>www.caf\xe9.example");           // the same bytes again
    form->HarvestLinks("<Bob>www.CAF\xe9.example");           // the same apart from letter case
    form->HarvestLinks("<Bob>www.caf\xc3\xa9.example");       // other bytes, shown alike
    // Four lines leave two entries that look the same. Duplicates are found by bytes, with only
    // ASCII letter case ignored, so \xe9 and \xc3\xa9 count as different.
    EXPECT_EQ(Items(form->HttpCmb),
              (QStringList{QStringLiteral("www.caf\u00e9.example"), QStringLiteral("www.caf\u00e9.example")}));
    // Each entry keeps the bytes it came as.
    EXPECT_EQ(fieldbytes::ItemText(form->HttpCmb, 0), QByteArray("www.caf\xe9.example"));
    EXPECT_EQ(fieldbytes::ItemText(form->HttpCmb, 1), QByteArray("www.caf\xc3\xa9.example"));
    EXPECT_EQ(form->HttpCmb->currentText(), QString());
}

// One line gives two entries: the mail rule takes what follows the colon, and the address rule
// takes the whole text because ".net" follows an "@" at position 16, within the limit of 23.
TEST_F(LinkList, ChatLinesReachTheListThroughTheIncomingHandler) {
    form->HandleIncomingLine("<Ann>mailto:ann@x.net");
    EXPECT_EQ(Items(form->HttpCmb), (QStringList{QStringLiteral("ann@x.net"), QStringLiteral("mailto:ann@x.net")}));
}

TEST_F(LinkList, OpenButtonHandsOnlySafeAddressesToTheDesktop) {
    struct Case {
        QString box;
        QString opened;  // empty: nothing opened
        bool refused;    // the status bar says why
    } cases[] = {
        {QStringLiteral("  ann@x.net "), QStringLiteral("mailto:ann@x.net"), false},
        {QStringLiteral("www.orvix.example"), QStringLiteral("http://www.orvix.example"), false},
        {QStringLiteral("ftp.files.example"), QStringLiteral("ftp://ftp.files.example"), false},
        {QStringLiteral("https://orvix.example/a b"), QStringLiteral("https://orvix.example/a b"), false},
        {QStringLiteral("http://ann@WWW.x.example"), QStringLiteral("http://ann@WWW.x.example"), false},
        {QStringLiteral("mailto:ann@x.net"), QStringLiteral("mailto:ann@x.net"), false},
        {QStringLiteral("mailto:ann@x.net?subject=hi&attach=/etc/passwd"), QStringLiteral("mailto:ann@x.net?subject=hi"),
         false},
        {QStringLiteral("ann@x.net?Attachment=/home/ann/.ssh/id_rsa&body=x"), QStringLiteral("mailto:ann@x.net?body=x"),
         false},
        {QStringLiteral("file:///etc/passwd"), QString(), true},
        {QStringLiteral("/etc/passwd"), QString(), true},
        {QStringLiteral("javascript:alert(1)"), QString(), true},
        {QStringLiteral("https://medium.com/@ann/post"), QStringLiteral("https://medium.com/@ann/post"), false},
        {QStringLiteral("  \t "), QString(), false},
    };
    for (const auto& c : cases) {
        // Recorded openings and the status message outlast a click, so both are cleared or a case
        // would see the results of the one before.
        harness.shell.opened.clear();
        form->Sbar->clearMessage();
        form->HttpCmb->setEditText(c.box);
        form->GotoBtn->click();
        EXPECT_EQ(harness.shell.opened, c.opened.isEmpty() ? QStringList() : QStringList{c.opened})
            << c.box.toStdString();
        EXPECT_EQ(form->Sbar->currentMessage(), c.refused ? kRefused : QString()) << c.box.toStdString();
    }
    EXPECT_TRUE(harness.dialogs.standardErrors.isEmpty());
}

// Characters that change how the text around them shows, while being
// invisible themselves, must not make a link or a speaker look like another.
TEST(LinkListHidden, MarkedWhereShownNeitherCollectedNorOpenedAndNothingCompleted) {
    // This test does not use the LinkList fixture, because Http.txt must be written before the
    // form starts and the fixture starts it in SetUp.
    FormHarness h;
    const QByteArray stored = "http://\xe2\x80\xaemoc.elgoog.www\r\nhttp://ok.example/\r\n";
    h.WriteFile(QStringLiteral("Http.txt"), stored);
    TClientForm& f = h.Start();
    EXPECT_EQ(f.HttpCmb->completer(), nullptr);
    EXPECT_EQ(f.HttpCmb->itemText(0), QStringLiteral("http://[U+202E]moc.elgoog.www"));

    // Picked from the list, it is not opened.
    f.HttpCmb->setCurrentIndex(0);
    // The box now shows the visible marker "[U+202E]" instead of the character itself, yet the
    // click must still be refused for the hidden character in the stored entry.
    f.GotoBtn->click();
    EXPECT_TRUE(h.shell.opened.isEmpty());
    EXPECT_EQ(f.Sbar->currentMessage(), QStringLiteral("Addresses holding invisible control characters are not opened"));
    // Typed or pasted, neither.
    f.HttpCmb->setEditText(QString::fromUtf8("https://a.example/\xe2\x81\xa6x"));
    f.GotoBtn->click();
    EXPECT_TRUE(h.shell.opened.isEmpty());

    // Received: shown with the marker, not collected.
    f.HandleIncomingLine("<Alice>hello \xe2\x80\xae>boB<");
    f.HandleIncomingLine("<Bob>http://\xe2\x80\xaemoc.elgoog.www/x");
    const QStringList shown = f.DisplayMemo->Lines();
    // Guards the index size() - 2 below, which would be out of range with fewer than two lines.
    ASSERT_GE(shown.size(), 2);
    EXPECT_EQ(shown[shown.size() - 2], QStringLiteral("<Alice>hello [U+202E]>boB<"));
    EXPECT_EQ(shown.last(), QStringLiteral("<Bob>http://[U+202E]moc.elgoog.www/x"));
    // The two entries are those loaded from the file.
    EXPECT_EQ(f.HttpCmb->count(), 2);

    // The stored list goes back as it was.
    h.Close();
    // Comparing the raw bytes shows that the marker is for display only and did not get into the
    // file.
    EXPECT_EQ(h.ReadFile(QStringLiteral("Http.txt")), stored);
}

} // namespace
