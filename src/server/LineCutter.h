#pragma once
// Cuts a client's byte stream into lines. Clients end their lines in one of
// three ways (CR LF, CR alone, or the five characters "<EOR>"), so each of
// these ends a line, and so do a lone LF and a NUL: no line handed out holds
// any of them, which is what keeps a relayed line from reading, at the far
// end, as two lines with a second, made-up sender. A CR LF pair is one end,
// also when the LF comes in a later read.
//
// No line grows past the limit given at construction: a longer one is cut
// there and its remainder starts the next line, so a client that never ends a
// line costs a bounded buffer and nothing it sent is lost.
#include <QByteArray>
#include <optional>

class LineCutter {
public:
    struct Line {
        QByteArray text;
        bool eor = false;  // ended by "<EOR>" rather than by CR, LF or NUL
    };

    explicit LineCutter(qsizetype maxLine) : maxLine_(maxLine) {}

    void Append(const QByteArray& bytes);
    // The next complete line, or nothing while the rest is still partial.
    std::optional<Line> Next();
    qsizetype Pending() const { return pending_.size() - start_; }
    qsizetype MaxLine() const { return maxLine_; }

private:
    QByteArray pending_;
    qsizetype start_ = 0;     // bytes before start_ were already handed out
    qsizetype maxLine_;
    bool skipLf_ = false;     // the last line ended at a CR whose LF may follow
};
