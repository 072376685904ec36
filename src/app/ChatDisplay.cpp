#include "app/ChatDisplay.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>
#include <climits>

#include "common/LineGlance.h"
#include "common/LinePool.h"
#include "common/Text.h"

namespace {
// Past this many unapplied additions a batch applies them, so that memory
// stays bounded however long the batch is; the result is the same.
constexpr size_t kPendingCap = 32768;

// The characters at which the widget's document starts a new block.
constexpr bool IsBlockBreak(char16_t ch) {
    return ch == u'\r' || ch == u'\n' || ch == 0x2029 || ch == 0xFDD0 || ch == 0xFDD1;
}

// Bytes that read the same as UTF-8 and as Latin-1, and hold no character at
// which the widget's document starts a new block.
bool IsPlainAsciiBlock(const QByteArray& bytes) { return GlanceAt(bytes).plain; }

bool IsInputEvent(QEvent::Type t) {
    switch (t) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::ContextMenu:
        return true;
    default:
        return false;
    }
}
} // namespace

ChatDisplay::ChatDisplay(QWidget* parent) : QPlainTextEdit(parent) {
    // The display can hold a long session's worth of edits; an undo history
    // of every received line would only grow.
    setUndoRedoEnabled(false);
    // The display takes no tabs: Tab and Shift+Tab move on to the next control.
    setTabChangesFocus(true);
    // Starting from no wrap makes the widget lay its document out at the
    // viewport's width now, a width known here, instead of at none.
    setLineWrapMode(QPlainTextEdit::NoWrap);
    SetWordWrap(true);
    connect(document(), &QTextDocument::contentsChange, this, [this](int, int, int) {
        if (!syncing_) userEdited_ = true;
    });
}

void ChatDisplay::AddLine(const QString& line, const QByteArray& bytes) { Append(line, true, bytes); }

void ChatDisplay::AddLineUntrimmed(const QString& line, const QByteArray& bytes) { Append(line, false, bytes); }

void ChatDisplay::AddReceivedLine(const QByteArray& bytes) { AddReceivedLine(bytes, IsPlainAsciiBlock(bytes)); }

void ChatDisplay::AddReceivedLine(const QByteArray& bytes, bool plainAscii) {
    if (!plainAscii) {
        Append(text::ReceivedToDisplay(bytes), true, bytes);
        return;
    }
    FollowUserEdits();
    pendingLastAdd_ = pending_.size();
    pending_.push_back({QString(), bytes, true});
    if (pending_.size() > kPendingCap) Resolve();
    if (batchDepth_ == 0) Flush();
}

// Plain ASCII shows as its Latin-1 reading, as text::ReceivedToDisplay shows it.
const QString& ChatDisplay::Pending::Text() {
    if (textFromBytes) {
        text = QString::fromLatin1(bytes);
        textFromBytes = false;
    }
    return text;
}

QStringList ChatDisplay::Lines() const {
    auto* self = const_cast<ChatDisplay*>(this);
    self->FollowUserEdits();
    self->Resolve();
    QStringList out;
    out.reserve(static_cast<qsizetype>(lines_.size()));
    for (const Line& l : lines_) out.append(l.text);
    return out;
}

QList<QByteArray> ChatDisplay::LineBytes() const {
    auto* self = const_cast<ChatDisplay*>(this);
    self->FollowUserEdits();
    self->Resolve();
    QList<QByteArray> out;
    out.reserve(static_cast<qsizetype>(lines_.size()));
    for (const Line& l : lines_) out.append(l.bytes.isNull() ? l.text.toUtf8() : l.bytes);
    return out;
}

int ChatDisplay::LineCount() const {
    auto* self = const_cast<ChatDisplay*>(this);
    self->FollowUserEdits();
    self->Resolve();
    if (!WordWrap()) return static_cast<int>(lines_.size());
    self->CheckMeasure();
    int total = 0;
    for (Line& l : self->lines_) total += self->ScreenLines(l);
    return total;
}

void ChatDisplay::Clear() {
    pending_.clear();
    pendingLastAdd_ = 0;
    lines_.clear();
    userEdited_ = false;
    if (batchDepth_ == 0) Flush();
}

void ChatDisplay::SetWordWrap(bool wrap) {
    Flush();
    const LineWrapMode mode = wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap;
    if (lineWrapMode() != mode) {
        setLineWrapMode(mode);  // lays the document out again at the viewport's width
        layoutWidth_ = viewport()->width();
    }
    // Setting a policy lays the scroll bars out again even when it is the one
    // they have, which changes nothing.
    if (verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOn) setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    const Qt::ScrollBarPolicy horizontal = wrap ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAlwaysOn;
    if (horizontalScrollBarPolicy() != horizontal) setHorizontalScrollBarPolicy(horizontal);
    viewport()->repaint();
}

bool ChatDisplay::WordWrap() const { return lineWrapMode() == QPlainTextEdit::WidgetWidth; }

void ChatDisplay::BeginBatch() {
    if (batchDepth_++ > 0) return;
    WatchWindow();
}

void ChatDisplay::EndBatch(bool catchUp) {
    if (batchDepth_ == 0) return;
    if (--batchDepth_ > 0) return;
    if (catchUp || !Stale()) {
        Flush();
        return;
    }
    // The lines that can no longer be shown are freed now; the rest wait, with
    // the widget, for the catch-up, which makes the texts of those it shows.
    FollowUserEdits();
    DropUnshowable();
}

void ChatDisplay::Flush() {
    FollowUserEdits();
    Resolve();
    Sync();
    if (batchDepth_ == 0) UnwatchWindow();
}

void ChatDisplay::CatchUp() {
    if (batchDepth_ == 0 && (watchedWindow_ || Stale())) Flush();
}

// A paint of the window while the widget is behind the model (during a batch,
// in a nested message pass, or after a batch left it behind) must show the
// lines added so far; the window's update request comes before the paint.
void ChatDisplay::WatchWindow() {
    QWidget* top = window();
    if (top && top != this && watchedWindow_ != top) {
        UnwatchWindow();
        watchedWindow_ = top;
        top->installEventFilter(this);
    }
}

void ChatDisplay::UnwatchWindow() {
    if (watchedWindow_) watchedWindow_->removeEventFilter(this);
    watchedWindow_ = nullptr;
}

bool ChatDisplay::event(QEvent* e) {
    // Input acts on what the widget shows, so it must show the model first.
    if ((IsInputEvent(e->type()) || e->type() == QEvent::UpdateRequest) && Stale()) Flush();
    return QPlainTextEdit::event(e);
}

bool ChatDisplay::viewportEvent(QEvent* e) {
    if (IsInputEvent(e->type()) && Stale()) Flush();
    return QPlainTextEdit::viewportEvent(e);
}

bool ChatDisplay::eventFilter(QObject* watched, QEvent* e) {
    if (watched == watchedWindow_ && e->type() == QEvent::UpdateRequest && Stale()) Flush();
    return QPlainTextEdit::eventFilter(watched, e);
}

void ChatDisplay::resizeEvent(QResizeEvent* e) {
    QPlainTextEdit::resizeEvent(e);
    // The widget lays its document out again when the viewport's width changed.
    if (e->oldSize().width() != e->size().width()) layoutWidth_ = viewport()->width();
}

void ChatDisplay::Append(const QString& text, bool trimmed, const QByteArray& bytes) {
    FollowUserEdits();
    // Nearly every line is one block; it goes in as it is, without a list.
    QStringList pieces;
    QList<QByteArray> bytePieces;
    const bool oneBlock = !HasBlockBreak(text);
    if (!oneBlock) {
        pieces = SplitBlocks(text);
        // The breaks are the same characters in the bytes; where the two do
        // not pair up, the lines give their text's bytes.
        if (!bytes.isNull()) bytePieces = SplitBlockBytes(bytes);
        if (bytePieces.size() != pieces.size()) bytePieces = QList<QByteArray>(pieces.size());
    }
    const QString* first = oneBlock ? &text : pieces.constData();
    const QString* end = oneBlock ? &text + 1 : pieces.constData() + pieces.size();
    const QByteArray* firstBytes = oneBlock ? &bytes : bytePieces.constData();
    if (trimmed) {
        pendingLastAdd_ = pending_.size();
        for (const QString* p = first; p != end; ++p) pending_.push_back({*p, firstBytes[p - first]});
        if (pending_.size() > kPendingCap) Resolve();
    } else {
        Resolve();
        for (const QString* p = first; p != end; ++p) lines_.push_back({*p, -1, nextId_++, firstBytes[p - first]});
    }
    if (batchDepth_ == 0) Flush();
}

// Every line takes at least one screen line, so of the additions before the
// last one only the newest kLimit can be kept when Resolve runs, and kLimit of
// them leave no room for any line older than they are. Those before them go
// back to the pool now, their texts never made.
void ChatDisplay::DropUnshowable() {
    if (pendingLastAdd_ <= size_t(kLimit)) return;
    const size_t drop = pendingLastAdd_ - size_t(kLimit);
    if (pool_)
        for (size_t i = 0; i < drop; ++i) pool_->Give(std::move(pending_[i].bytes));
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(drop));
    pendingLastAdd_ -= drop;
}

// Applies the trimmed additions made since the last call. Each of them first
// deleted the oldest lines while more than kLimit screen lines remained, then
// appended. Trimming twice in a row is the same as trimming once, so after a
// run of additions the display holds the longest run of newest lines (up to
// the start of the last addition) that fits kLimit, then the last addition's
// lines. Only those few lines are ever measured, however long the run was.
void ChatDisplay::Resolve() {
    if (pending_.empty()) return;
    CheckMeasure();
    const bool wrap = WordWrap();
    int total = 0;
    bool full = false;
    size_t keepPending = pendingLastAdd_;
    // The counts of the kept lines before the last addition, newest first: at
    // most kLimit of them, however long the run was (a buffer as long as the
    // run would be a large block freed at every drain, which makes the
    // allocator merge every small block freed before it).
    std::vector<int> measured;
    while (keepPending > 0) {
        const int c = wrap ? Measure(pending_[keepPending - 1].Text()) : 1;
        if (total + c > kLimit) {
            full = true;
            break;
        }
        total += c;
        measured.push_back(c);
        --keepPending;
    }
    if (full) {
        lines_.clear();
    } else {
        size_t keepFrom = lines_.size();
        while (keepFrom > 0) {
            const int c = ScreenLines(lines_[keepFrom - 1]);
            if (total + c > kLimit) break;
            total += c;
            --keepFrom;
        }
        lines_.erase(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(keepFrom));
    }
    for (size_t i = keepPending; i < pending_.size(); ++i) {
        const int c = i < pendingLastAdd_ ? measured[pendingLastAdd_ - 1 - i] : -1;
        lines_.push_back({pending_[i].Text(), wrap ? c : 1, nextId_++, pending_[i].bytes});
    }
    if (pool_)
        for (size_t i = 0; i < keepPending; ++i) pool_->Give(std::move(pending_[i].bytes));
    pending_.clear();
    pendingLastAdd_ = 0;
}

// The user may type into the display; what the widget then holds is the truth.
void ChatDisplay::FollowUserEdits() {
    if (!userEdited_) return;
    userEdited_ = false;
    const quint64 modelFirst = lines_.empty() ? nextId_ : lines_.front().id;
    // Lines the model already dropped while the widget still showed them.
    const quint64 dropped = modelFirst > shownFirst_ ? std::min(modelFirst, shownEnd_) - shownFirst_ : 0;
    std::vector<Line> unshown;
    for (const Line& l : lines_)
        if (l.id >= shownEnd_) unshown.push_back(l);
    // A line the edit left as it was keeps its bytes.
    const std::deque<Line> before = lines_;  // ids run on by one
    auto bytesOf = [&](quint64 oldId, const QString& text) {
        if (before.empty() || oldId < before.front().id || oldId - before.front().id >= before.size()) return QByteArray();
        const Line& l = before[static_cast<size_t>(oldId - before.front().id)];
        return l.text == text ? l.bytes : QByteArray();
    };
    const quint64 oldShownFirst = shownFirst_;

    lines_.clear();
    shownFirst_ = nextId_;
    const QTextDocument* doc = document();
    if (!doc->isEmpty()) {
        quint64 index = 0;
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next(), ++index) {
            const quint64 id = nextId_++;
            if (index >= dropped) lines_.push_back({b.text(), -1, id, bytesOf(oldShownFirst + index, b.text())});
        }
    }
    shownEnd_ = nextId_;
    for (Line& l : unshown) {
        l.id = nextId_++;
        lines_.push_back(l);
    }
}

// Cached screen-line counts hold only for the width, font and wrap they were
// measured with.
void ChatDisplay::CheckMeasure() {
    const int width = layoutWidth_;
    const bool wrap = WordWrap();
    const QFont font = document()->defaultFont();
    if (width == measuredWidth_ && wrap == measuredWrap_ && font == measuredFont_) return;
    measuredWidth_ = width;
    measuredWrap_ = wrap;
    measuredFont_ = font;
    for (Line& l : lines_) l.screenLines = -1;
    // The widest printable ASCII character, when the font has them all: a
    // line of such characters that fits at that width needs no layout.
    const QFontMetricsF metrics(font, viewport());
    asciiAdvance_ = 0;
    for (char16_t ch = 0x20; ch < 0x7F; ++ch) {
        if (!metrics.inFont(QChar(ch))) {
            asciiAdvance_ = -1;
            break;
        }
        asciiAdvance_ = std::max(asciiAdvance_, metrics.horizontalAdvance(QChar(ch)));
    }
}

int ChatDisplay::ScreenLines(Line& line) {
    if (line.screenLines < 0) line.screenLines = WordWrap() ? Measure(line.text) : 1;
    return line.screenLines;
}

// Lays the line out the way the widget's document layout lays out a block.
int ChatDisplay::Measure(const QString& text) const {
    const QTextDocument* doc = document();
    const QTextOption option = doc->defaultTextOption();
    qreal width = measuredWidth_ > 0 ? qreal(measuredWidth_) : qreal(INT_MAX);
    width -= 2 * doc->documentMargin();
    if (option.flags() & QTextOption::AddSpaceForLineAndParagraphSeparators)
        width -= QFontMetrics(doc->defaultFont()).horizontalAdvance(QChar(0x21B5));
    if (asciiAdvance_ > 0 && (text.size() + 1) * asciiAdvance_ <= width &&
        std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7F; }))
        return 1;
    QTextLayout layout(text, doc->defaultFont(), viewport());
    layout.setTextOption(option);
    layout.setCacheEnabled(false);
    layout.beginLayout();
    int count = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLeadingIncluded(true);
        line.setLineWidth(width);
        ++count;
    }
    layout.endLayout();
    return std::max(count, 1);
}

bool ChatDisplay::Stale() const {
    if (!pending_.empty()) return true;
    const quint64 first = lines_.empty() ? nextId_ : lines_.front().id;
    const quint64 end = lines_.empty() ? nextId_ : lines_.back().id + 1;
    return lines_.empty() ? shownEnd_ != shownFirst_ : (first != shownFirst_ || end != shownEnd_);
}

// Brings the widget's document in line with the model: the oldest shown lines
// that the model dropped are removed and the new ones appended, each in one
// edit; when most of what is shown changed, the text is set anew instead.
void ChatDisplay::Sync() {
    if (!Stale()) return;
    if (beforeShow_) beforeShow_();
    syncing_ = true;
    // The view stays at the column it showed: the first one unless the user
    // scrolled sideways by hand, since the program itself never does.
    QScrollBar* across = horizontalScrollBar();
    const int column = across->value();
    const quint64 first = lines_.empty() ? nextId_ : lines_.front().id;
    const quint64 end = lines_.empty() ? nextId_ : lines_.back().id + 1;
    const bool overlap = !lines_.empty() && shownEnd_ > shownFirst_ && first >= shownFirst_ && first < shownEnd_;
    const quint64 kept = overlap ? shownEnd_ - first : 0;
    const quint64 added = overlap ? end - shownEnd_ : end - first;
    if (!overlap || added > kept) {
        QString all;
        qsizetype length = 0;
        for (const Line& l : lines_) length += l.text.size() + 1;
        all.reserve(length);
        for (const Line& l : lines_) {
            if (l.id != first) all += QLatin1Char('\n');
            all += l.text;
        }
        // The document itself, not the widget's setPlainText: that also
        // re-applies the caret's character format to every character and
        // scrolls to the top, which the lines below undo at once.
        document()->setPlainText(all);
    } else {
        QTextCursor c(document());
        c.beginEditBlock();
        if (first > shownFirst_) {
            c.movePosition(QTextCursor::Start);
            c.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, static_cast<int>(first - shownFirst_));
            c.removeSelectedText();
        }
        if (added > 0) {
            QString tail;
            for (auto it = lines_.end() - static_cast<std::ptrdiff_t>(added); it != lines_.end(); ++it) {
                tail += QLatin1Char('\n');
                tail += it->text;
            }
            c.movePosition(QTextCursor::End);
            c.insertText(tail);
        }
        c.endEditBlock();
    }
    shownFirst_ = lines_.empty() ? nextId_ : first;
    shownEnd_ = lines_.empty() ? nextId_ : end;
    // Like a line appended by hand: the caret at the end, scrolled to it.
    // The widget remembers its top line by block number, which a removal
    // above it leaves pointing one block too far while the scroll bar may
    // already stand at its end; stepping back one line puts the two in
    // agreement again before scrolling to the end.
    QScrollBar* bar = verticalScrollBar();
    if (bar->maximum() > 0) bar->setValue(bar->maximum() - 1);
    QTextCursor atEnd(document());
    atEnd.movePosition(QTextCursor::End);
    setTextCursor(atEnd);
    ensureCursorVisible();
    bar->setValue(bar->maximum());
    // Making the caret visible scrolled to the end of the last line; the
    // sender's name stands at its start.
    across->setValue(std::min(column, across->maximum()));
    syncing_ = false;
}

// Breaks text where the widget's document starts a new block, so that the
// model holds exactly the lines the widget shows.
bool ChatDisplay::HasBlockBreak(QStringView text) {
    for (const QChar c : text) {
        const char16_t ch = c.unicode();
        // Every break character lies outside this range.
        if (ch > u'\r' && ch < 0x2029) continue;
        if (IsBlockBreak(ch)) return true;
    }
    return false;
}

QList<QByteArray> ChatDisplay::SplitBlockBytes(const QByteArray& bytes) {
    QList<QByteArray> out;
    qsizetype start = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char ch = bytes.at(i);
        if (ch == '\r' || ch == '\n') {
            out.append(bytes.mid(start, i - start));
            if (ch == '\r' && i + 1 < bytes.size() && bytes.at(i + 1) == '\n') ++i;
            start = i + 1;
        }
    }
    out.append(bytes.mid(start));
    return out;
}

QStringList ChatDisplay::SplitBlocks(const QString& text) {
    QStringList out;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t ch = text.at(i).unicode();
        if (IsBlockBreak(ch)) {
            out.append(text.mid(start, i - start));
            if (ch == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') ++i;
            start = i + 1;
        }
    }
    out.append(text.mid(start));
    return out;
}
