#pragma once
// The scrolling display of status and received lines. It keeps its lines in a
// model of its own and lays out only what is still shown when a batch of
// additions ends, so that a drain of thousands of lines costs the same on
// screen as one that shows the last 151 of them, while the result looks
// exactly as if every line had been appended in turn.
#include <QFont>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStringList>
#include <deque>
#include <functional>
#include <vector>

class LinePool;

class ChatDisplay : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int kLimit = 150;  // lines kept before an addition

    explicit ChatDisplay(QWidget* parent = nullptr);

    // Deletes the oldest lines while more than kLimit remain, then appends.
    // Lines are counted as shown: with word wrap on, each screen line counts.
    // `bytes`, when given, are what the line was shown from (see LineBytes).
    void AddLine(const QString& line, const QByteArray& bytes = QByteArray());
    // Appends without trimming (the half-duplex echo, " disconnected by user").
    void AddLineUntrimmed(const QString& line, const QByteArray& bytes = QByteArray());
    // AddLine for a line someone else wrote, shown as text::ReceivedToDisplay
    // shows it. In a flood most lines are gone again before a batch ends; the
    // text of a plain ASCII line is made only if it is still shown then.
    void AddReceivedLine(const QByteArray& bytes);
    // The same, for a caller that knows already whether the line is plain
    // ASCII without a CR or LF (LineGlance::plain).
    void AddReceivedLine(const QByteArray& bytes, bool plainAscii);
    // Every line of the display, oldest first (also what the user typed into it).
    QStringList Lines() const;
    // The same lines as bytes: a line added with its bytes gives them back
    // unchanged while it shows as it was added; any other line gives its
    // text's bytes (UTF-8).
    QList<QByteArray> LineBytes() const;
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
    // `catchUp` false leaves the widget behind the model after the batch too:
    // it catches up at the next CatchUp or Flush, at input, or when the
    // window is painted, whichever comes first.
    void EndBatch(bool catchUp = true);
    // Brings the widget up to date with the model now.
    void Flush();
    // Flush, for a widget left behind by EndBatch(false); cheap otherwise.
    void CatchUp();
    // Where the buffers of received lines go back once the display has
    // dropped them unshown, for the framer to fill again.
    void SetLinePool(LinePool* pool) { pool_ = pool; }
    // Runs just before the widget takes lines it has not shown yet, so that
    // whatever must hold a line before anyone sees it (the chat log) has it.
    void SetBeforeShow(std::function<void()> hook) { beforeShow_ = std::move(hook); }

protected:
    bool event(QEvent* e) override;
    bool viewportEvent(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    struct Line {
        QString text;
        int screenLines = -1;  // -1: not measured at the current width and font
        quint64 id = 0;        // ids grow by one per line; the shown ones are a range
        QByteArray bytes;      // what the line was shown from; null: its text's bytes
    };
    // A trimmed addition not yet applied to lines_. A plain ASCII line in one
    // block keeps only its bytes until it is known to be shown.
    struct Pending {
        QString text;
        QByteArray bytes;
        bool textFromBytes = false;
        const QString& Text();
    };
    void Append(const QString& text, bool trimmed, const QByteArray& bytes);
    void Resolve();
    void DropUnshowable();
    void FollowUserEdits();
    void CheckMeasure();
    int ScreenLines(Line& line);
    int Measure(const QString& text) const;
    void Sync();
    bool Stale() const;
    void WatchWindow();
    void UnwatchWindow();
    static bool HasBlockBreak(QStringView text);
    static QStringList SplitBlocks(const QString& text);
    static QList<QByteArray> SplitBlockBytes(const QByteArray& bytes);

    std::deque<Line> lines_;        // the model, oldest first
    std::vector<Pending> pending_;  // trimmed additions not yet applied to lines_
    LinePool* pool_ = nullptr;
    std::function<void()> beforeShow_;
    size_t pendingLastAdd_ = 0;     // where the last addition's lines start in pending_
    quint64 nextId_ = 1;
    quint64 shownFirst_ = 1, shownEnd_ = 1;  // ids of the lines the widget shows
    int batchDepth_ = 0;
    bool syncing_ = false;
    bool userEdited_ = false;
    QPointer<QWidget> watchedWindow_;
    // The width the widget's document layout wraps at; it follows the viewport
    // only at the widget's own relayouts, which this mirrors.
    int layoutWidth_ = 0;
    // What the cached screen-line counts were measured with.
    int measuredWidth_ = -2;
    QFont measuredFont_;
    bool measuredWrap_ = false;
    qreal asciiAdvance_ = -1;  // see CheckMeasure
};
