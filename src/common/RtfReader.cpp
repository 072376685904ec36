#include "common/RtfReader.h"

#include <QSet>
#include <algorithm>
#include <cstdint>

namespace rtf {
namespace {

// Windows code page 1252 from 0x80 to 0x9F; the five unassigned codes keep
// their own value, as Windows does.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char16_t FromCp1252(unsigned char c) {
    if (c >= 0x80 && c <= 0x9F) return kCp1252High[c - 0x80];
    return c;
}

// Destinations whose content is not part of the visible text.
const QSet<QByteArray>& SkippedDestinations() {
    static const QSet<QByteArray> names = {
        "fonttbl",   "colortbl",  "stylesheet", "info",     "pict",    "object",
        "listtable", "listoverridetable", "revtbl", "rsidtbl", "generator",
        "header",    "headerl",   "headerr",    "headerf",  "footer",  "footerl",
        "footerr",   "footerf",   "footnote",   "fldinst",  "xmlnstbl", "themedata",
        "colorschememapping", "latentstyles", "datastore", "filetbl", "nonshppict",
    };
    return names;
}

struct GroupState {
    Format format;
    int unicodeSkip = 1;  // \ucN: fallback characters after each \uN
};

class Reader {
public:
    explicit Reader(const QByteArray& in) : in_(in) { doc_.paragraphs.emplace_back(); }

    Document Run() {
        while (pos_ < in_.size()) {
            const char c = in_[pos_++];
            switch (c) {
            case '{': OpenGroup(); break;
            case '}': CloseGroup(); break;
            case '\\': ControlSequence(); break;
            case '\r':
            case '\n': break;  // line ends in the file carry no meaning
            case '\t':
                groupStart_ = false;
                Emit(u'\t');
                break;
            default:
                groupStart_ = false;
                Emit(FromCp1252(static_cast<unsigned char>(c)));
                break;
            }
        }
        // A paragraph left open at the end still shows; a trailing empty one
        // (the usual final \par) does not add a line.
        if (doc_.paragraphs.size() > 1 && doc_.paragraphs.back().runs.empty()) doc_.paragraphs.pop_back();
        return std::move(doc_);
    }

private:
    bool Skipping() const { return skipFrom_ > 0; }

    void OpenGroup() {
        ++depth_;
        if (depth_ <= kMaxDepth) stack_.push_back(state_);
        pendingSkip_ = 0;
        groupStart_ = true;
    }

    void CloseGroup() {
        if (depth_ == 0) return;  // a stray brace: nothing to close
        if (depth_ <= kMaxDepth) {
            state_ = stack_.back();
            stack_.pop_back();
        }
        if (skipFrom_ > 0 && depth_ <= skipFrom_) skipFrom_ = 0;
        --depth_;
        pendingSkip_ = 0;
        groupStart_ = false;
    }

    // Starts skipping the current group (and everything nested in it).
    void SkipGroup() {
        if (!Skipping() && depth_ > 0) skipFrom_ = depth_;
    }

    void ControlSequence() {
        const bool atGroupStart = groupStart_;
        groupStart_ = false;
        if (pos_ >= in_.size()) return;
        const char c = in_[pos_];
        if (IsLetter(c)) {
            ControlWord(atGroupStart);
            return;
        }
        ++pos_;
        switch (c) {
        case '\\':
        case '{':
        case '}': Emit(static_cast<char16_t>(c)); break;
        case '\'': HexCharacter(); break;
        case '~': Emit(u'\u00A0'); break;
        case '_': Emit(u'\u2011'); break;
        case '-': ConsumeFallback(); break;  // optional hyphen: invisible
        case '*':
            if (atGroupStart) SkipGroup();
            break;
        case '\r':
        case '\n': EndParagraph(); break;
        case '\t': Emit(u'\t'); break;
        default: ConsumeFallback(); break;  // other control symbols show nothing
        }
    }

    static bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

    void ControlWord(bool atGroupStart) {
        constexpr int kMaxName = 32;
        QByteArray name;
        while (pos_ < in_.size() && IsLetter(in_[pos_])) {
            if (name.size() < kMaxName) name.append(in_[pos_]);
            ++pos_;
        }
        bool hasParam = false;
        bool negative = false;
        qint64 param = 0;
        if (pos_ < in_.size() && in_[pos_] == '-' && pos_ + 1 < in_.size() && IsDigit(in_[pos_ + 1])) {
            negative = true;
            ++pos_;
        }
        // Digits beyond any sensible value still belong to the word; the value
        // saturates instead of overflowing.
        constexpr qint64 kCap = 1'000'000'000;
        while (pos_ < in_.size() && IsDigit(in_[pos_])) {
            hasParam = true;
            param = std::min(kCap, param * 10 + (in_[pos_] - '0'));
            ++pos_;
        }
        if (negative) param = -param;
        if (pos_ < in_.size() && in_[pos_] == ' ') ++pos_;  // the delimiter space

        if (name == "bin") {
            // Raw bytes follow; they are never text.
            const qint64 n = hasParam ? std::max<qint64>(param, 0) : 0;
            pos_ += static_cast<qsizetype>(std::min<qint64>(n, in_.size() - pos_));
            return;
        }
        if (atGroupStart && SkippedDestinations().contains(name)) {
            SkipGroup();
            return;
        }
        if (Skipping()) return;
        Apply(name, hasParam, param);
    }

    void Apply(const QByteArray& name, bool hasParam, qint64 param) {
        Format& f = state_.format;
        const bool on = !hasParam || param != 0;
        if (name == "par" || name == "sect" || name == "page" || name == "row") {
            EndParagraph();
        } else if (name == "line") {
            Emit(u'\n');
        } else if (name == "tab" || name == "cell") {
            Emit(u'\t');
        } else if (name == "b") {
            f.bold = on;
        } else if (name == "i") {
            f.italic = on;
        } else if (name == "ul") {
            f.underline = on;
        } else if (name == "ulnone") {
            f.underline = false;
        } else if (name == "fs") {
            f.halfPoints = hasParam ? static_cast<int>(std::clamp<qint64>(param, kMinHalfPoints, kMaxHalfPoints)) : 0;
        } else if (name == "plain") {
            f = Format{};
        } else if (name == "uc") {
            state_.unicodeSkip = static_cast<int>(std::clamp<qint64>(hasParam ? param : 1, 0, 16));
        } else if (name == "u") {
            UnicodeCharacter(hasParam, param);
        } else if (name == "emdash") {
            Emit(u'\u2014');
        } else if (name == "endash") {
            Emit(u'\u2013');
        } else if (name == "bullet") {
            Emit(u'\u2022');
        } else if (name == "lquote") {
            Emit(u'\u2018');
        } else if (name == "rquote") {
            Emit(u'\u2019');
        } else if (name == "ldblquote") {
            Emit(u'\u201C');
        } else if (name == "rdblquote") {
            Emit(u'\u201D');
        } else {
            ConsumeFallback();  // an unknown word still counts against a \u fallback
        }
    }

    void UnicodeCharacter(bool hasParam, qint64 param) {
        if (!hasParam) return;
        qint64 code = param < 0 ? param + 65536 : param;  // written as signed 16-bit
        if (code < 0 || code > 0xFFFF) code = 0xFFFD;
        Emit(static_cast<char16_t>(code));
        pendingSkip_ = state_.unicodeSkip;
    }

    void HexCharacter() {
        int value = 0;
        for (int i = 0; i < 2; ++i) {
            const int d = pos_ < in_.size() ? HexDigit(in_[pos_]) : -1;
            if (d < 0) break;  // a damaged escape shows what it has
            value = value * 16 + d;
            ++pos_;
        }
        Emit(FromCp1252(static_cast<unsigned char>(value)));
    }

    static int HexDigit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // The characters after a \uN are the fallback for readers without
    // Unicode; this reader has shown the character already.
    bool ConsumeFallback() {
        if (pendingSkip_ > 0) {
            --pendingSkip_;
            return true;
        }
        return false;
    }

    void Emit(char16_t ch) {
        if (Skipping() || ConsumeFallback()) return;
        if (ch < 0x20 && ch != u'\t' && ch != u'\n') return;  // no control characters on screen
        auto& runs = doc_.paragraphs.back().runs;
        // Writers put a character beyond U+FFFF as two \uN halves, and may
        // close a group or change the format between them; the low half joins
        // the high one in its run, so that the two stay one character.
        if (QChar::isLowSurrogate(ch) && !runs.empty() && runs.back().text.back().isHighSurrogate()) {
            runs.back().text.append(QChar(ch));
            return;
        }
        if (runs.empty() || !(runs.back().format == state_.format)) runs.push_back({QString(), state_.format});
        runs.back().text.append(QChar(ch));
    }

    void EndParagraph() {
        if (Skipping()) return;
        pendingSkip_ = 0;
        doc_.paragraphs.emplace_back();
    }

    const QByteArray& in_;
    qsizetype pos_ = 0;
    int depth_ = 0;
    int skipFrom_ = 0;     // depth of the skipped group; 0 = not skipping
    int pendingSkip_ = 0;  // fallback characters still to drop
    bool groupStart_ = false;
    GroupState state_;
    std::vector<GroupState> stack_;
    Document doc_;
};

QString EscapeHtml(const QString& s) {
    QString out;
    out.reserve(s.size() + s.size() / 8);
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar ch = s[i];
        if (ch.isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
            out.append(ch).append(s[++i]);
            continue;
        }
        if (ch.isSurrogate()) {
            out.append(QChar(0xFFFD));  // an unpaired half of a pair
            continue;
        }
        switch (ch.unicode()) {
        case '<': out.append(QLatin1String("&lt;")); break;
        case '>': out.append(QLatin1String("&gt;")); break;
        case '&': out.append(QLatin1String("&amp;")); break;
        case '"': out.append(QLatin1String("&quot;")); break;
        case '\n': out.append(QLatin1String("<br />")); break;
        default: out.append(ch); break;
        }
    }
    return out;
}

QString Style(const Format& f) {
    QString style;
    if (f.bold) style += QLatin1String("font-weight:700;");
    if (f.italic) style += QLatin1String("font-style:italic;");
    if (f.underline) style += QLatin1String("text-decoration:underline;");
    if (f.halfPoints > 0) {
        style += QStringLiteral("font-size:%1pt;").arg(f.halfPoints / 2.0, 0, 'g', 4);
    }
    return style;
}

} // namespace

QString Paragraph::Text() const {
    QString s;
    for (const auto& r : runs) s += r.text;
    return s;
}

QString Document::PlainText() const {
    QStringList lines;
    for (const auto& p : paragraphs) lines << p.Text();
    return lines.join(QLatin1Char('\n'));
}

bool IsRtf(const QByteArray& bytes) {
    qsizetype i = 0;
    while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) <= 32) ++i;
    return bytes.mid(i, 5) == "{\\rtf";
}

Document Parse(const QByteArray& bytes) { return Reader(bytes).Run(); }

QString ToHtml(const Document& doc) {
    QString html = QStringLiteral("<html><body style=\"white-space:pre-wrap;\">");
    for (const auto& p : doc.paragraphs) {
        html += QLatin1String("<p style=\"margin:0;\">");
        if (p.runs.empty()) html += QLatin1String("<br />");
        for (const auto& r : p.runs) {
            const QString style = Style(r.format);
            if (style.isEmpty()) {
                html += EscapeHtml(r.text);
            } else {
                html += QStringLiteral("<span style=\"%1\">").arg(style) + EscapeHtml(r.text) +
                        QLatin1String("</span>");
            }
        }
        html += QLatin1String("</p>");
    }
    html += QLatin1String("</body></html>");
    return html;
}

} // namespace rtf
