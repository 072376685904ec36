// The RTF reader over arbitrary bytes, and the HTML made from what it reads.
//
// Checked: every "<" in the HTML opens one of the few tags the converter
// writes (so nothing from the file became markup), every "&" starts one of
// its four entities, and the HTML's text, entities decoded, is exactly the
// document's text; no control character other than TAB and line break
// reaches the text; font sizes stay within their range. Termination is
// libFuzzer's timeout.
#include <QList>
#include <QStringList>
#include <cstddef>
#include <cstdint>

#include "FuzzCheck.h"
#include "common/RtfReader.h"

namespace {

QByteArray Utf8(const QString& s) { return s.toUtf8(); }

// The text of a paragraph as the HTML shows it: an empty paragraph shows as
// one line break, and half of a surrogate pair as the replacement character.
// The halves are judged run by run, since each run becomes its own stretch of
// HTML: a pair whose halves fell into runs of different formats (a group
// ending between two \u escapes) shows as two replacement characters.
QString Shown(const rtf::Paragraph& p) {
    if (p.runs.empty()) return QStringLiteral("\n");
    QString out;
    for (const rtf::Run& r : p.runs) {
        const QString& t = r.text;
        for (qsizetype i = 0; i < t.size(); ++i) {
            if (t[i].isHighSurrogate() && i + 1 < t.size() && t[i + 1].isLowSurrogate()) {
                out += t[i];
                out += t[++i];
            } else if (t[i].isSurrogate()) {
                out += QChar(0xFFFD);
            } else {
                out += t[i];
            }
        }
    }
    return out;
}

// Reads the HTML back: the paragraphs' text between the tags, entities decoded.
QList<QString> ReadBack(const QString& html) {
    static const QString kHead = QStringLiteral("<html><body style=\"white-space:pre-wrap;\">");
    static const QString kTail = QStringLiteral("</body></html>");
    static const QString kOpenP = QStringLiteral("<p style=\"margin:0;\">");
    static const QString kCloseP = QStringLiteral("</p>");
    static const QString kBreak = QStringLiteral("<br />");
    static const QString kOpenSpan = QStringLiteral("<span style=\"");
    static const QString kCloseSpan = QStringLiteral("</span>");

    FUZZ_CHECK(html.startsWith(kHead) && html.endsWith(kTail), Utf8(html.left(200)));
    const QString body = html.mid(kHead.size(), html.size() - kHead.size() - kTail.size());
    QList<QString> paragraphs;
    QString* current = nullptr;
    bool inSpan = false;
    for (qsizetype i = 0; i < body.size();) {
        const QStringView rest = QStringView(body).mid(i);
        if (rest.startsWith(kOpenP)) {
            FUZZ_CHECK(current == nullptr, Utf8(rest.left(80).toString()));
            paragraphs.append(QString());
            current = &paragraphs.last();
            i += kOpenP.size();
        } else if (rest.startsWith(kCloseP)) {
            FUZZ_CHECK(current != nullptr && !inSpan, Utf8(rest.left(80).toString()));
            current = nullptr;
            i += kCloseP.size();
        } else if (rest.startsWith(kOpenSpan)) {
            FUZZ_CHECK(current != nullptr && !inSpan, Utf8(rest.left(80).toString()));
            const qsizetype close = body.indexOf(QStringLiteral("\">"), i + kOpenSpan.size());
            FUZZ_CHECK(close > 0, Utf8(rest.left(80).toString()));
            // The style holds only what the converter writes: names, numbers,
            // colons, semicolons, hyphens and points.
            for (QChar c : QStringView(body).mid(i + kOpenSpan.size(), close - i - kOpenSpan.size()))
                FUZZ_CHECK(c.isLetterOrNumber() || c == u':' || c == u';' || c == u'-' || c == u'.',
                           Utf8(rest.left(80).toString()));
            inSpan = true;
            i = close + 2;
        } else if (rest.startsWith(kCloseSpan)) {
            FUZZ_CHECK(inSpan, Utf8(rest.left(80).toString()));
            inSpan = false;
            i += kCloseSpan.size();
        } else if (rest.startsWith(kBreak)) {
            FUZZ_CHECK(current != nullptr, Utf8(rest.left(80).toString()));
            *current += u'\n';
            i += kBreak.size();
        } else if (rest.startsWith(u'<')) {
            FUZZ_CHECK(false, "markup that the converter does not write: " + Utf8(rest.left(80).toString()));
        } else if (rest.startsWith(u'&')) {
            FUZZ_CHECK(current != nullptr, Utf8(rest.left(80).toString()));
            static const std::pair<QString, QChar> kEntities[] = {
                {QStringLiteral("&lt;"), u'<'},
                {QStringLiteral("&gt;"), u'>'},
                {QStringLiteral("&amp;"), u'&'},
                {QStringLiteral("&quot;"), u'"'},
            };
            bool known = false;
            for (const auto& [entity, ch] : kEntities) {
                if (!rest.startsWith(entity)) continue;
                *current += ch;
                i += entity.size();
                known = true;
                break;
            }
            FUZZ_CHECK(known, Utf8(rest.left(80).toString()));
        } else {
            FUZZ_CHECK(current != nullptr, Utf8(rest.left(80).toString()));
            FUZZ_CHECK(rest[0] != u'>' && rest[0] != u'"', Utf8(rest.left(80).toString()));
            *current += rest[0];
            ++i;
        }
    }
    FUZZ_CHECK(current == nullptr && !inSpan, "unclosed paragraph or span");
    return paragraphs;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const rtf::Document doc = rtf::Parse(bytes);
    FUZZ_CHECK(!doc.paragraphs.empty(), bytes.left(200));

    for (const rtf::Paragraph& p : doc.paragraphs) {
        // A surrogate pair is never split between two runs.
        for (std::size_t k = 1; k < p.runs.size(); ++k)
            FUZZ_CHECK(!(p.runs[k - 1].text.back().isHighSurrogate() && p.runs[k].text.front().isLowSurrogate()),
                       bytes.left(200));
        for (const rtf::Run& r : p.runs) {
            FUZZ_CHECK(!r.text.isEmpty(), bytes.left(200));
            FUZZ_CHECK(r.format.halfPoints == 0 || (r.format.halfPoints >= rtf::kMinHalfPoints &&
                                                    r.format.halfPoints <= rtf::kMaxHalfPoints),
                       QByteArray::number(r.format.halfPoints));
            for (QChar c : r.text)
                FUZZ_CHECK(c.unicode() >= 0x20 || c == u'\t' || c == u'\n', Utf8(r.text.left(80)));
        }
    }

    const QList<QString> shown = ReadBack(rtf::ToHtml(doc));
    FUZZ_CHECK(shown.size() == static_cast<qsizetype>(doc.paragraphs.size()), bytes.left(200));
    for (std::size_t k = 0; k < doc.paragraphs.size(); ++k)
        FUZZ_CHECK(shown[static_cast<qsizetype>(k)] == Shown(doc.paragraphs[k]),
                   Utf8(shown[static_cast<qsizetype>(k)]) + " | " + Utf8(Shown(doc.paragraphs[k])));

    // The count of "<" in the text is the count of "&lt;" in the HTML.
    FUZZ_CHECK(rtf::ToHtml(doc).count(QStringLiteral("&lt;")) == doc.PlainText().count(u'<'), bytes.left(200));
    return 0;
}
