/*
 * Checks link handling on plain byte strings, with no window: first collecting links from received
 * lines, then preparing an address for opening. On the collecting side, Candidates picks texts out
 * of a line, AddCandidate puts one text into a bounded list, and Harvest shows the combined effect
 * on the caller's list. MayOffer is a quick pre-test, held against the full rules in
 * RuleCandidates. On the opening side, OpenAddress rewrites the text and MayOpen judges the
 * result, so they are called in that order.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <random>

#include "incoming/LinkHarvest.h"

namespace {

// A chat line from Bob whose first "@" stands at position p (counting from 1,
// the sender's name included), followed by ".com".
QByteArray LineWithAtAt(int p) { return "<Bob>" + QByteArray(p - 6, 'w') + "@x.com"; }

// The oldest entry comes first, so mid(1) of this list is what remains once one entry has been
// dropped. With n = 0 the list is empty.
QList<QByteArray> Numbered(int n) {
    QList<QByteArray> list;
    for (int i = 1; i <= n; ++i) list.append("entry" + QByteArray::number(i));
    return list;
}

struct HarvestCase {
    const char* name;
    QList<QByteArray> before;
    QByteArray line;
    QList<QByteArray> after;
};

TEST(LinkHarvest, AppliesTheRulesInOrder) {
    // The expected lists follow from a limit of twelve, applied per candidate: append it if it has
    // five bytes or more and is not listed, then drop one oldest entry if more than twelve remain.
    // Two candidates on twelve entries go 13, 12, 13, 12. Fifteen entries become fourteen, not
    // twelve, after one candidate.
    const HarvestCase cases[] = {
        {"www after the name", {}, "<Bob>WwW.orvix.example", {"WwW.orvix.example"}},
        {"http after the name", {}, "<Bob>http://a.example/x", {"http://a.example/x"}},
        {"https after the name", {}, "<Bob>https://example.com/page", {"https://example.com/page"}},
        {"https in any case", {}, "<Bob>HtTpS://example.com/page", {"HtTpS://example.com/page"}},
        {"https after other words", {}, "<Bob>see https://example.com/page", {}},
        {"https first rule only", {}, "<Bob>https://a.example mailto:c", {"https://a.example mailto:c"}},
        {"https holding an @ near the start: web rule, then the address rule", {}, "<Bob>https://x@y.com",
         {"https://x@y.com"}},
        // An address that shows as another one is never collected.
        {"right-to-left override", {}, "<Bob>http://\xe2\x80\xaemoc.elgoog.www", {}},
        {"left-to-right isolate", {}, "<Bob>https://a.example/\xe2\x81\xa6x", {}},
        {"zero width space", {}, "<Bob>www.a\xe2\x80\x8b.example", {}},
        {"soft hyphen in a Latin-1 line", {}, "<Bob>www.pay\xadpal.example", {}},
        {"byte order mark inside", {}, "<Bob>www.\xef\xbb\xbf.example", {}},
        {"language tag", {}, "<Bob>www.x\xf3\xa0\x80\x81.example", {}},
        {"a refused candidate still shrinks a long list", Numbered(15), "<Bob>http://\xe2\x80\xae" "evil",
         Numbered(15).mid(1)},
        {"visible characters beyond ASCII are collected", {}, "<Bob>www.caf\xc3\xa9.example",
         {"www.caf\xc3\xa9.example"}},
        {"www after other words", {}, "<Bob>see www.orvix.example", {}},
        {"ftp host", {}, "<Bob>ftp.x", {"ftp.x"}},
        {"ftp scheme", {}, "<Bob>FTP://files.example", {"FTP://files.example"}},
        {"four characters are too short", {}, "<Bob>www.", {}},
        {"mail rule then address rule", {}, "<Bob>mailto:ann@x.net", {"ann@x.net", "mailto:ann@x.net"}},
        {"mail rule alone", {}, "<Bob>mailto:ann@x.de", {"ann@x.de"}},
        {"mail rule takes what follows the first colon", {}, "<Bob>a:b>mailto:ann@x.de", {"b>mailto:ann@x.de"}},
        {"first rule only", {}, "<Bob>http://a.example ftp.b.example mailto:c", {"http://a.example ftp.b.example mailto:c"}},
        {"pattern later in the line, candidate after the name", {}, "<Bob>x >www.y.example",
         {"x >www.y.example"}},
        {"@ at position 23", {}, LineWithAtAt(23), {QByteArray(17, 'w') + "@x.com"}},
        {"@ at position 24", {}, LineWithAtAt(24), {}},
        {"suffix in any case", {}, "<Bob>ann@b.OrG", {"ann@b.OrG"}},
        {"no listed suffix after @", {}, "<Bob>ann@x.example.de", {}},
        {"suffix only before @", {}, "<Bob>x.com ann@y.de", {}},
        {"one suffix after @ is enough", {}, "<Bob>x.com ann@y.net", {"x.com ann@y.net"}},
        {"duplicate apart from case", {"WWW.ORVIX.EXAMPLE"}, "<Bob>www.orvix.example", {"WWW.ORVIX.EXAMPLE"}},
        {"duplicate by bytes beyond a-z stays apart", {"www.\xc3\xa9.example"}, "<Bob>www.\xc3\x89.example",
         {"www.\xc3\xa9.example", "www.\xc3\x89.example"}},
        {"twelve entries stay twelve", Numbered(12), "<Bob>www.new.example",
         Numbered(12).mid(1) + QList<QByteArray>{"www.new.example"}},
        {"fifteen shrink by one for a listed candidate", Numbered(14) + QList<QByteArray>{"ann@x.com"},
         "<Bob>ANN@X.COM", Numbered(14).mid(1) + QList<QByteArray>{"ann@x.com"}},
        {"fifteen shrink by one even when nothing is added", Numbered(15), "<Bob>www.", Numbered(15).mid(1)},
        {"two candidates delete two", Numbered(12), "<Bob>mailto:ann@x.net",
         Numbered(12).mid(2) + QList<QByteArray>{"ann@x.net", "mailto:ann@x.net"}},
        {"no rule: a long list keeps its length", Numbered(15), "<Bob>hello", Numbered(15)},
    };
    for (const auto& c : cases) {
        // Harvest changes the list in place, so it gets a copy of the const case.
        QList<QByteArray> list = c.before;
        links::Harvest(list, c.line);
        EXPECT_EQ(list, c.after) << c.name;
    }
}

// The address rule needs no ">": here the "@" is at position 9 and ".com" follows it, which is
// enough.
TEST(LinkHarvest, CandidateIsTheWholeLineWithoutAName) {
    // With no ">" the rest of the line is all of it.
    EXPECT_EQ(links::Candidates("<Bob ann@x.com"), std::vector<QByteArray>{"<Bob ann@x.com"});
}

// The two flags are independent, and the cases cover all four combinations. At size 12, "abcde"
// makes thirteen, so the oldest goes as well; "ENTRY3" matches entry3 apart from case and leaves
// twelve, so nothing changes. At size 13, "abcd" is too short to add, yet the oldest still goes.
TEST(LinkHarvest, AddCandidateReportsWhatChanged) {
    struct Case {
        int size;
        QByteArray candidate;
        bool appended;
        bool dropped;
    } cases[] = {
        {0, "abcde", true, false},  {0, "abcd", false, false},   {11, "abcde", true, false},
        {12, "abcde", true, true}, {12, "ENTRY3", false, false}, {13, "abcd", false, true},
    };
    for (const auto& c : cases) {
        QList<QByteArray> list = Numbered(c.size);
        const auto outcome = links::AddCandidate(list, c.candidate);
        EXPECT_EQ(outcome.appended, c.appended) << c.size << " " << c.candidate.toStdString();
        EXPECT_EQ(outcome.droppedOldest, c.dropped) << c.size << " " << c.candidate.toStdString();
    }
}

// The quick test must never turn away a line that a rule would take: over many
// lines built from the rules' own pieces, in every case and order, Candidates
// gives exactly what the full rules give.
TEST(LinkHarvest, QuickTestAgreesWithTheFullRules) {
    // Besides whole patterns there are near misses such as "HtTp:/", single first letters and
    // bytes above 127. The zero byte needs the constructor with a length, since a plain C string
    // would end before it.
    const QByteArray pieces[] = {
        "<Bob>", "<", ">", ">>", "http://", "HtTp:/", "www.", "WwW", "ftp.", "FTP://", "fTp", "mailto:", "MAILTO",
        "@", "ann@x", "@@", ".com", ".NET", ".oRg", ".co", "x", "  ", "hello", ":", "h", "W", "f", "M", "g",
        QByteArray("\0", 1), "\xc8", "\xe9", "abcdefghijklmnop",
    };
    // The fixed seed lets a failing line come up again on the next run with the same standard
    // library.
    std::mt19937 random(20240105);
    std::uniform_int_distribution<int> count(0, 9);
    std::uniform_int_distribution<size_t> pick(0, std::size(pieces) - 1);
    int offered = 0, turnedAway = 0;
    for (int i = 0; i < 50000; ++i) {
        QByteArray line;
        // The loop runs once more than the number drawn, so a line has one to ten pieces and is
        // never without any.
        for (int n = count(random); n >= 0; --n) line += pieces[pick(random)];
        const std::vector<QByteArray> byRules = links::RuleCandidates(line);
        ASSERT_EQ(links::Candidates(line), byRules) << line.toStdString();
        // This check goes one way. MayOffer may say yes to a line that yields nothing, such as
        // "<Bob>h", but a no must mean that the full rules find nothing, or a link would be lost.
        if (!links::MayOffer(line)) {
            ASSERT_TRUE(byRules.empty()) << line.toStdString();
            ++turnedAway;
        }
        if (!byRules.empty()) ++offered;
    }
    // Both sides of the test are well exercised.
    EXPECT_GT(offered, 2000);
    // The floor is 4 percent of the 50000 lines. Without it, a change to the pieces could leave
    // this branch almost unvisited while the test still passed.
    EXPECT_GT(turnedAway, 2000);
}

// A line passes if an "@" is among its first 23 bytes, or if any ">" is directly followed by h, w,
// f or m in either case. After 22 x's the "@" is byte 23 and passes; after 23 it does not. The
// bytes \xc8 and \xe8 are H and h with the top bit set, so a case fold that masks bits must not
// take them for letters.
TEST(LinkHarvest, QuickTestAtItsEdges) {
    struct Case {
        const char* name;
        QByteArray line;
        bool mayOffer;
    } const cases[] = {
        {"plain chat line", "<user05>line 0000123 the quick brown fox", false},
        {"@ at position 23", QByteArray(22, 'x') + "@", true},
        {"@ at position 24", QByteArray(23, 'x') + "@.com", false},
        {"> at the end", "<Bob", false},
        {"> as the last byte", "<Bob>", false},
        {"> then h", "<Bob>h", true},
        {"> then H", "<Bob>H", true},
        {"> then w", "a>w", true},
        {"> then F", "a>F", true},
        {"> then m", "a>m", true},
        {"> then another letter", "<Bob>x>g>i>(>\xc8>\xe8", false},
        {"the second > matters", "<Bob>see >www.x", true},
        {"empty", QByteArray(), false},
    };
    for (const auto& c : cases) EXPECT_EQ(links::MayOffer(c.line), c.mayOffer) << c.name;
}

struct OpenCase {
    QByteArray box;
    QByteArray address;  // what OpenAddress makes of it
    bool opened;         // handed to the desktop
};

TEST(LinkOpen, NormalisesThenOpensOnlyWebFtpAndMail) {
    // Names of mail fields are compared whole, ignoring case and outer blanks and after
    // percent-decoding: "%61ttach" goes, "attached" stays. A ";" separates fields just as "&"
    // does. If no field is left after a removal, the "?" goes too.
    const OpenCase cases[] = {
        {"  ann@x.net\t", "mailto:ann@x.net", true},
        {"www.orvix.example", "http://www.orvix.example", true},
        {"\x01 WwW.orvix.example \r\n", "http://WwW.orvix.example", true},
        {"http://ann@WWW.x.example", "http://ann@WWW.x.example", true},
        {"https://orvix.example/a?b=c", "https://orvix.example/a?b=c", true},
        {"mailto:ann@x.net", "mailto:ann@x.net", true},
        {"MAILTO:ann@x.net", "MAILTO:ann@x.net", true},
        {"ftp.files.example", "ftp://ftp.files.example", true},
        {"FTP.files.example/pub", "ftp://FTP.files.example/pub", true},
        {"ftp://files.example", "ftp://files.example", true},
        // Fields that would have the mail program attach a local file go;
        // every other field stays as it was written.
        {"mailto:ann@x.net?subject=hi&attach=/etc/passwd&body=yo", "mailto:ann@x.net?subject=hi&body=yo", true},
        {"ann@x.net?ATTACHMENT=/home/ann/.ssh/id_rsa", "mailto:ann@x.net", true},
        {"MAILTO:ann@x.net?Attach=a&aTTachment=b&cc=bob@x.net", "MAILTO:ann@x.net?cc=bob@x.net", true},
        {"mailto:ann@x.net?%61ttach=/etc/passwd&subject=x", "mailto:ann@x.net?subject=x", true},
        {"mailto:ann@x.net?subject=x;attach=/etc/passwd", "mailto:ann@x.net?subject=x", true},
        {"mailto:ann@x.net?body=a& attach =/etc/passwd", "mailto:ann@x.net?body=a", true},
        {"mailto:ann@x.net?subject=x \t&attach=/etc/passwd", "mailto:ann@x.net?subject=x", true},
        {"mailto:?attachment=/etc/passwd", "mailto:", true},
        {"mailto:ann@x.net?subject=attach=me&attached=1&body=attachment",
         "mailto:ann@x.net?subject=attach=me&attached=1&body=attachment", true},
        {"mailto:ann@x.net?", "mailto:ann@x.net?", true},
        {"https://orvix.example/?attach=x", "https://orvix.example/?attach=x", true},
        // A web or FTP address holding an "@" is never made a mail address.
        {"https://medium.com/@ann/post", "https://medium.com/@ann/post", true},
        {"HTTPS://ann@orvix.example", "HTTPS://ann@orvix.example", true},
        {"http://medium.com/@ann", "http://medium.com/@ann", true},
        {"ftp://ann@files.example/pub", "ftp://ann@files.example/pub", true},
        {"see https://x.example/@a", "see https://x.example/@a", false},
        {"file:///etc/passwd", "file:///etc/passwd", false},
        {"/etc/passwd", "/etc/passwd", false},
        {"javascript:alert(1)", "javascript:alert(1)", false},
        {"/usr/share/applications/x.desktop", "/usr/share/applications/x.desktop", false},
        {"ann@www.x.example", "ann@www.x.example", false},  // "@" and "www." inside: unchanged
        {"orvix.example", "orvix.example", false},
        {"  \t ", "", false},
        {"", "", false},
    };
    for (const auto& c : cases) {
        const QByteArray address = links::OpenAddress(c.box);
        EXPECT_EQ(address, c.address) << c.box.toStdString();
        EXPECT_EQ(links::MayOpen(address), c.opened) << c.box.toStdString();
    }
}

} // namespace
