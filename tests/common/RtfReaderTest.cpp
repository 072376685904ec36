/*
 * Feeds word processor files and short handwritten RTF strings to the reader and checks the
 * paragraphs, runs and formats that come out, and the plain text and HTML made from them. The
 * bytes go through Parse into a Document, which is then compared as text or searched for the run
 * that holds a given piece. HTML from normal, damaged and random input goes through one shared
 * check that accepts only the reader's own tags. Broken, cut and very deeply nested input must
 * still end and give the text that can be reached.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <optional>

#include "common/RtfReader.h"

namespace {

// The directory macro has to be a string literal, since it is joined to the path at compile time.
// A file that can't be opened fails the test but does not stop it: the caller goes on with an
// empty array.
QByteArray Fixture(const char* name) {
    QFile f(QStringLiteral(ORVIX_TEST_SOURCE_DIR "/common/rtf/") + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "missing fixture " << name;
        return {};
    }
    return f.readAll();
}

// Keeps one string per paragraph, so a line break inside a paragraph, as in "First line\nsecond
// line", stays distinct from the end of a paragraph.
QStringList ParagraphTexts(const rtf::Document& doc) {
    QStringList out;
    for (const auto& p : doc.paragraphs) out << p.Text();
    return out;
}

// The format of the run that holds `part` whole, in any paragraph.
std::optional<rtf::Format> FormatOf(const rtf::Document& doc, const QString& part) {
    // The first run in document order wins, so a part has to be chosen so that it turns up first
    // in the run that is meant. Text spread over two runs is not found.
    for (const auto& p : doc.paragraphs) {
        for (const auto& r : p.runs) {
            if (r.text.contains(part)) return r.format;
        }
    }
    return std::nullopt;
}

// Sizes are in half points, as \fs writes them: 22 is 11 points and 21 is 10.5.
rtf::Format F(bool b, bool i, bool u, int halfPoints) {
    rtf::Format f;
    f.bold = b;
    f.italic = i;
    f.underline = u;
    f.halfPoints = halfPoints;
    return f;
}

std::string Describe(const std::optional<rtf::Format>& f) {
    if (!f) return "no run";
    return "b=" + std::to_string(f->bold) + " i=" + std::to_string(f->italic) + " u=" +
           std::to_string(f->underline) + " fs=" + std::to_string(f->halfPoints);
}

// Every "<" in the output must open one of the reader's own tags; anything
// else would be text from the file turned into markup.
void ExpectOnlyOwnMarkup(const QString& html) {
    // The lookahead wants a space or ">" right after the name, so "<p>" passes but "<pre>" does
    // not. "<b>" counts as foreign, because bold is written as a styled span, and so does "<br>"
    // in any form other than "<br />".
    static const QRegularExpression foreign(QStringLiteral("<(?!/?(html|body|p|span)[ >]|br />)"));
    const auto m = foreign.match(html);
    EXPECT_FALSE(m.hasMatch()) << "foreign markup at " << m.capturedStart() << ": "
                               << html.mid(m.capturedStart(), 40).toStdString();
}

struct FormatCheck {
    QString part;
    rtf::Format format;
};

// The paragraphs must match in full and in order, while formats only samples runs; a run that is
// not listed is not checked.
struct DocumentCase {
    const char* file;
    QStringList paragraphs;
    std::vector<FormatCheck> formats;
};

class RtfDocuments : public ::testing::TestWithParam<DocumentCase> {};

TEST_P(RtfDocuments, KeepsTextParagraphsAndFormatting) {
    const DocumentCase& c = GetParam();
    const QByteArray bytes = Fixture(c.file);
    // Stops here when the fixture is missing, since an empty array has no signature.
    ASSERT_TRUE(rtf::IsRtf(bytes));
    const rtf::Document doc = rtf::Parse(bytes);
    EXPECT_EQ(ParagraphTexts(doc), c.paragraphs);
    for (const auto& check : c.formats) {
        // A missing run is reported as "no run" instead of being dereferenced, and the remaining
        // checks still go on.
        const auto got = FormatOf(doc, check.part);
        EXPECT_TRUE(got && *got == check.format)
            << c.file << " \"" << check.part.toStdString() << "\": got " << Describe(got) << ", want "
            << Describe(check.format);
    }
    ExpectOnlyOwnMarkup(rtf::ToHtml(doc));
}

// Spaces at the edges of the parts matter, because they show on which side of a format change a
// space belongs: "bold " has its own, and " bold again" starts with one. The literal "<b>tags</b>"
// in the writer file has to come out escaped, or the markup check fails.
INSTANTIATE_TEST_SUITE_P(
    WordProcessorFiles, RtfDocuments,
    ::testing::Values(
        DocumentCase{"wordpad.rtf",
                     {QStringLiteral("Orvix Client"),
                      QStringLiteral("Caf\u00e9 prices in \u20ac and \u20ac are italic, underlined."),
                      QStringLiteral("https://www.orvix.example/")},
                     {{QStringLiteral("Orvix Client"), F(true, false, false, 28)},
                      {QStringLiteral("Caf\u00e9 prices"), F(false, false, false, 22)},
                      {QStringLiteral("italic"), F(false, true, false, 22)},
                      {QStringLiteral("underlined"), F(false, false, true, 22)},
                      {QStringLiteral("."), F(false, false, false, 22)},
                      {QStringLiteral("https://"), F(false, false, true, 22)}}},
        DocumentCase{"writer.rtf",
                     {QStringLiteral("Orvix Client guide"),
                      QStringLiteral("Plain start, bold bold italic bold again, plain end."),
                      QStringLiteral("First line\nsecond line\tafter tab"),
                      QStringLiteral("Braces { and } and a backslash \\ stay; so do <b>tags</b> & ampersands.")},
                     {{QStringLiteral("Orvix Client guide"), F(true, false, false, 32)},
                      {QStringLiteral("Plain start, "), F(false, false, false, 24)},
                      {QStringLiteral("bold "), F(true, false, false, 24)},
                      {QStringLiteral("bold italic"), F(true, true, false, 24)},
                      {QStringLiteral(" bold again"), F(true, false, false, 24)},
                      {QStringLiteral(", plain end."), F(false, false, false, 24)}}},
        DocumentCase{"word.rtf",
                     {QStringLiteral("Quotes: \u201csmart\u201d and na\u00efve."), QStringLiteral("Big underlined")},
                     {{QStringLiteral("Quotes"), F(true, false, false, 22)},
                      {QStringLiteral(": \u201csmart"), F(false, false, false, 22)},
                      {QStringLiteral("Big underlined"), F(false, false, true, 40)}}}),
    [](const ::testing::TestParamInfo<DocumentCase>& info) {
        // Test names may hold only letters, digits and underscores, so "word.rtf" becomes
        // "word_rtf".
        return QByteArray(info.param.file).replace('.', '_').toStdString();
    });

TEST(RtfReader, HtmlEscapesTextAndCarriesFormatting) {
    // The space after \line ends the control word and is not text, so "d" follows the break
    // directly. The break stays inside the bold span.
    const rtf::Document doc = rtf::Parse(R"({\rtf1 {\b a<b>&c\line d}\par})");
    const QString html = rtf::ToHtml(doc);
    EXPECT_TRUE(html.contains(QStringLiteral("<span style=\"font-weight:700;\">a&lt;b&gt;&amp;c<br />d</span>")))
        << html.toStdString();
    ExpectOnlyOwnMarkup(html);
}

// White space may come before the signature, but the signature itself must be complete and in
// small letters.
TEST(RtfReader, RecognisesTheSignatureOnly) {
    struct Case {
        QByteArray bytes;
        bool rtf;
    } cases[] = {
        {"{\\rtf1\\ansi x}", true},
        {"\r\n  {\\rtf1 x}", true},
        {"Orvix Client\r\nplain guide", false},
        {"{\\RTF1 x}", false},
        {"{\\rt", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(rtf::IsRtf(c.bytes), c.rtf) << c.bytes.toStdString();
}

// Damaged and hostile input: the reader must finish, keep whatever text it can
// reach, and never let formatting run wild.
TEST(RtfReader, DamagedDocumentsStillShowTheirText) {
    struct Case {
        const char* name;
        QByteArray bytes;
        QString text;  // expected plain text
    } cases[] = {
        {"unclosed groups", "{\\rtf1 {\\b one\\par two", QStringLiteral("one\ntwo")},
        {"stray closing braces", "{\\rtf1 one}} two}", QStringLiteral("one two")},
        {"escape cut short", "{\\rtf1 caf\\'e", QStringLiteral("caf")},
        {"escape with a bad digit", "{\\rtf1 a\\'zb}", QStringLiteral("azb")},
        {"backslash at the end", "{\\rtf1 a\\", QStringLiteral("a")},
        {"unicode beyond 16 bits", "{\\rtf1 \\u99999999999999999999?x}", QStringLiteral("\ufffdx")},
        {"negative unicode", "{\\rtf1 \\u-4064?}", QString(QChar(0xF020))},
        {"huge fallback count", "{\\rtf1 \\uc99999999\\u233 abcdefghijklmnopqrstu}", QStringLiteral("\u00e9qrstu")},
        {"binary run longer than the file", "{\\rtf1 a\\bin99999999999 bcdef}", QStringLiteral("a")},
        {"negative binary length", "{\\rtf1 a\\bin-5 b}", QStringLiteral("ab")},
        {"skipped group never closed", "{\\rtf1 a{\\*\\x b", QStringLiteral("a")},
        {"control characters", QByteArray("{\\rtf1 a\\'00\\'07b") + '\x01' + '}', QStringLiteral("ab")},
        {"lone surrogate", "{\\rtf1 \\u-10240?z}", QString(QChar(0xD800)) + QLatin1Char('z')},
    };
    for (const auto& c : cases) {
        const rtf::Document doc = rtf::Parse(c.bytes);
        EXPECT_EQ(doc.PlainText(), c.text) << c.name;
        ExpectOnlyOwnMarkup(rtf::ToHtml(doc));
    }
}

// The plain text keeps a lone half as it is; only the HTML turns it into U+FFFD.
TEST(RtfReader, LoneSurrogateBecomesReplacementInHtml) {
    const QString html = rtf::ToHtml(rtf::Parse("{\\rtf1 \\u-10240?z}"));
    EXPECT_TRUE(html.contains(QStringLiteral("\ufffdz"))) << html.toStdString();
}

// A character beyond U+FFFF is written as two \uN halves; a group end or a
// format change between them must not split it into two replacement characters.
TEST(RtfReader, SurrogateHalvesJoinAcrossGroupEndsAndFormatChanges) {
    const QString grin = QString::fromUtf8("\xf0\x9f\x98\x80");  // U+1F600, halves 55357 and 56832
    // The signed case holds the same halves: 55357 - 65536 = -10179 and 56832 - 65536 = -8704. In
    // the first case a group end stands where the fallback character would be, so the wait for a
    // fallback must end with the group, or it would swallow the low half.
    struct Case {
        const char* name;
        QByteArray bytes;
        QString text;
        // Counts the halves left without a partner. With two high halves before a low one, the
        // second high half joins the low one and the first is left over, which gives 1; a
        // paragraph between the halves leaves both alone, which gives 2.
        int replacements;  // U+FFFD in the HTML
    } cases[] = {
        {"group end between the halves", "{\\rtf1{\\b\\u55357}\\u56832}", grin, 0},
        {"halves written signed, low half in a new group", "{\\rtf1\\u-10179?{\\i\\u-8704?}}", grin, 0},
        {"format change between the halves", "{\\rtf1\\u55357?\\b\\u56832?x}", grin + QLatin1Char('x'), 0},
        {"halves in one run", "{\\rtf1 a\\u55357?\\u56832?b}", QLatin1Char('a') + grin + QLatin1Char('b'), 0},
        {"a paragraph between the halves", "{\\rtf1\\u55357?\\par\\u56832?}",
         QString(QChar(0xD83D)) + QLatin1Char('\n') + QChar(0xDE00), 2},
        {"two high halves, then a low one", "{\\rtf1{\\b\\u55357?\\u55357?}\\u56832?}",
         QString(QChar(0xD83D)) + grin, 1},
        {"a low half alone", "{\\rtf1 a{\\b\\u56832?}}", QLatin1Char('a') + QChar(0xDE00), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const rtf::Document doc = rtf::Parse(c.bytes);
        EXPECT_EQ(doc.PlainText(), c.text);
        const QString html = rtf::ToHtml(doc);
        EXPECT_EQ(html.count(QChar(0xFFFD)), c.replacements) << html.toStdString();
        ExpectOnlyOwnMarkup(html);
    }
    // The joined character takes the format of its first half.
    const rtf::Document doc = rtf::Parse("{\\rtf1{\\b\\u55357}\\u56832?x}");
    ASSERT_EQ(doc.paragraphs.size(), 1u);
    // The low half comes after the bold group, but it is drawn into the first run, so only "x" is
    // left for the plain one.
    ASSERT_EQ(doc.paragraphs[0].runs.size(), 2u);
    EXPECT_EQ(doc.paragraphs[0].runs[0].text, grin);
    EXPECT_TRUE(doc.paragraphs[0].runs[0].format.bold);
    EXPECT_EQ(doc.paragraphs[0].runs[1].text, QStringLiteral("x"));
}

// A number that is written is held between the two limits, even one too long for any integer type,
// so \fs0 gives the minimum. \fs without a number is a different case and gives 0.
TEST(RtfReader, FontSizesAreHeldToASaneRange) {
    struct Case {
        QByteArray word;
        int halfPoints;
    } cases[] = {
        {"\\fs99999999999999999999999", rtf::kMaxHalfPoints},
        {"\\fs-30", rtf::kMinHalfPoints},
        {"\\fs0", rtf::kMinHalfPoints},
        {"\\fs", 0},
        {"\\fs21", 21},
    };
    for (const auto& c : cases) {
        const auto f = FormatOf(rtf::Parse("{\\rtf1 " + c.word + " x}"), QStringLiteral("x"));
        ASSERT_TRUE(f) << c.word.toStdString();
        EXPECT_EQ(f->halfPoints, c.halfPoints) << c.word.toStdString();
    }
}

TEST(RtfReader, DeepNestingEndsAndRestoresFormatting) {
    // Deep enough that a parser calling itself once per group could run out of stack. Bold is set
    // at the innermost level, so " after" is plain only if the closing braces are still matched to
    // their groups at this depth.
    constexpr int kDepth = 100000;
    const QByteArray closed = "{\\rtf1 " + QByteArray(kDepth, '{') + "\\b deep" + QByteArray(kDepth, '}') + " after}";
    const rtf::Document doc = rtf::Parse(closed);
    EXPECT_EQ(doc.PlainText(), QStringLiteral("deep after"));
    const auto after = FormatOf(doc, QStringLiteral(" after"));
    ASSERT_TRUE(after);
    EXPECT_FALSE(after->bold);

    // None of the groups is closed here, and the text must still be kept at the end of the input.
    const QByteArray open = "{\\rtf1 " + QByteArray(kDepth, '{') + "deep";
    EXPECT_EQ(rtf::Parse(open).PlainText(), QStringLiteral("deep"));

    // A skipped destination far below the depth limit ends with its group.
    const QByteArray skipped = "{\\rtf1 " + QByteArray(1000, '{') + "{\\*\\x hidden}shown" + QByteArray(1000, '}') + "}";
    EXPECT_EQ(rtf::Parse(skipped).PlainText(), QStringLiteral("shown"));
}

TEST(RtfReader, VeryLongControlWordIsOneWord) {
    // The word has 1048576 letters. The 123 is its number and the space its delimiter, so neither
    // shows in the text.
    const QByteArray bytes = "{\\rtf1 a\\" + QByteArray(1 << 20, 'x') + "123 b}";
    EXPECT_EQ(rtf::Parse(bytes).PlainText(), QStringLiteral("ab"));
}

TEST(RtfReader, BinaryGarbageNeverBecomesMarkup) {
    QByteArray bytes = "{\\rtf1 ";
    // A fixed start gives the same bytes on every run. The high byte is taken because the low bits
    // of such a generator repeat after a short period.
    quint32 state = 12345;
    for (int i = 0; i < 200000; ++i) {
        state = state * 1103515245u + 12345u;
        bytes.append(static_cast<char>(state >> 24));
    }
    const rtf::Document doc = rtf::Parse(bytes);
    ExpectOnlyOwnMarkup(rtf::ToHtml(doc));
}

// Cutting a document anywhere shows a beginning of the whole text: nothing
// from skipped groups leaks out and nothing is invented.
TEST(RtfReader, TruncatedDocumentsShowABeginningOfTheText) {
    for (const char* name : {"wordpad.rtf", "writer.rtf", "word.rtf"}) {
        const QByteArray bytes = Fixture(name);
        const QString full = rtf::Parse(bytes).PlainText();
        // Starts with the empty document and goes through cuts inside the signature, so Parse must
        // accept those too. Each cut is parsed from the beginning, so the time grows with the
        // square of the fixture's size.
        for (qsizetype cut = 0; cut < bytes.size(); ++cut) {
            const QString part = rtf::Parse(bytes.left(cut)).PlainText();
            // The last character may come from an escape cut in half.
            ASSERT_TRUE(full.startsWith(part.chopped(part.isEmpty() ? 0 : 1)))
                << name << " cut at " << cut << ": " << part.toStdString();
        }
    }
}

} // namespace
