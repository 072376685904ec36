#pragma once
// What a received line may hold, found in one pass over its bytes. Every
// received line is tested for a query, a notice and a link, and almost none
// holds any of them; each test searched the line on its own, six searches a
// line, and the display read it once more to see whether it is plain text.
// Each flag is exact for what it names, so a test that needs more than the
// flag looks at the line only when the flag is set.
#include <QByteArrayView>

// The span at the start of a line where the mail address rule looks for "@".
inline constexpr qsizetype kEarlyAtSpan = 23;

struct LineGlance {
    bool plain = true;        // bytes below 128 only, and no CR or LF
    bool question = false;    // a "?" anywhere
    bool earlyAt = false;     // an "@" among the first kEarlyAtSpan bytes
    bool noticeMark = false;  // a ">" followed by " " or "."
    bool linkMark = false;    // a ">" followed by h, w, f or m, in either case

    friend bool operator==(const LineGlance&, const LineGlance&) = default;
};

LineGlance GlanceAt(QByteArrayView line);
