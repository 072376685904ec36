#pragma once
// A small reader for the rich text format that word processors save: it keeps
// paragraphs, bold, italic, underline and font size and the characters, and
// drops everything else (fonts, colours, styles, pictures, document info).
//
// The guide file comes from outside the program, so the reader takes any bytes:
// unbalanced braces, absurd numbers, runaway nesting or binary garbage never
// make it fail or loop; the worst outcome is text with less formatting.
#include <QByteArray>
#include <QString>
#include <vector>

namespace rtf {

struct Format {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    int halfPoints = 0;  // font size in half-points; 0 = the widget's own size

    bool operator==(const Format&) const = default;
};

// A stretch of text in one format. "\n" inside a run is a line break that
// does not end the paragraph.
struct Run {
    QString text;
    Format format;
};

struct Paragraph {
    std::vector<Run> runs;
    QString Text() const;  // the runs' text joined
};

struct Document {
    std::vector<Paragraph> paragraphs;
    QString PlainText() const;  // paragraphs joined by "\n"
};

// Group nesting deeper than this keeps the formatting of the level it passed.
inline constexpr int kMaxDepth = 256;
// Font sizes are held to this range of half-points.
inline constexpr int kMinHalfPoints = 2;
inline constexpr int kMaxHalfPoints = 200;

// True when the bytes begin (after blanks) with the RTF signature "{\rtf".
bool IsRtf(const QByteArray& bytes);

Document Parse(const QByteArray& bytes);

// The document as HTML for a rich-text widget; every character of the text is
// escaped, so nothing in the file can become markup.
QString ToHtml(const Document& doc);
inline QString ToHtml(const QByteArray& bytes) { return ToHtml(Parse(bytes)); }

} // namespace rtf
