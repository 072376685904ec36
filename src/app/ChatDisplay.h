#pragma once
// The scrolling display of status and received lines. It keeps its lines in a
// model of its own and lays out only what is still shown when a batch of
// additions ends, so that a drain of thousands of lines costs the same on
// screen as one that shows the last 151 of them, while the result looks
// exactly as if every line had been appended in turn.
#include <QPlainTextEdit>
#include <QStringList>

class ChatDisplay : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int kLimit = 150;  // lines kept before an addition

    explicit ChatDisplay(QWidget* parent = nullptr);

    // Deletes the oldest lines while more than kLimit remain, then appends.
    // Lines are counted as shown: with word wrap on, each screen line counts.
    void AddLine(const QString& line);
    // Appends without trimming (the half-duplex echo, " disconnected by user").
    void AddLineUntrimmed(const QString& line);
    // Every line of the display, oldest first (also what the user typed into it).
    QStringList Lines() const;
    // Lines as counted for the limit (screen lines when wrapping).
    int LineCount() const;
    void Clear();
    // Word wrap on: wrap at the widget width, vertical scroll bar only.
    // Off: no wrap, both scroll bars. Repaints at once.
    void SetWordWrap(bool wrap);
    bool WordWrap() const;

    // Between BeginBatch and EndBatch additions only update the model; the
    // widget catches up once, at EndBatch (or whenever it must be painted).
    void BeginBatch();
    void EndBatch();
    // Brings the widget up to date with the model now.
    void Flush();
};
