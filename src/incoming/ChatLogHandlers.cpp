// The daily chat log, fed by the incoming line handler. Within a drain the
// lines wait in ChatLogBatch; they are written just before the display shows
// any of them (at a tick, or at a paint, a reply's included), at the end of
// each tick, and whenever a megabyte is waiting. A line handled outside a
// drain is written at once.
#include <QAction>
#include <QFileInfo>

#include "app/ClientForm.h"
#include "common/ProgramFile.h"
#include "incoming/ChatLog.h"
#include "platform/Clock.h"

namespace {

// Lines wait up to this many bytes; a larger batch is written early, so that a
// flood holds no more than this for the log. Writes of this size also cost the
// system less per byte than the smaller ones of single drains.
constexpr qsizetype kLogBatchBytes = 1 << 20;

} // namespace

void TClientForm::LogLine(const QByteArray& line) {
    if (!Logchat1 || !Logchat1->isChecked()) return;
    // The day is checked for every line, so the first line after midnight
    // starts the next day's file; the local date itself is worked out only
    // when the time has left the day last seen.
    static const SystemClock systemClock;
    const Clock& clock = env_.clock ? static_cast<const Clock&>(*env_.clock) : systemClock;
    // A coarse reading, never ahead of the clock and at most two seconds
    // behind, settles it while midnight is more than two seconds away; nearer
    // to it the clock is read exactly.
    const qint64 coarse = clock.UtcMSecsCoarse();
    const bool sameDay = (ChatLogDay.Covers(coarse) && ChatLogDay.Covers(coarse + 2000)) ||
                         ChatLogDay.Covers(clock.UtcMSecs());
    if (!sameDay) {
        ChatLogDay.Set(clock.Now(), QStringLiteral("Chat.txt"));
        chatLogPath_ = ChatLogDay.Name().isEmpty()
                           ? QString()
                           : programfile::Find(AppDir.isEmpty() ? env_.programDir : AppDir, ChatLogDay.Name());
        // The lines of the day before go to their own file first.
        if (!chatLogPath_.isEmpty() && !ChatLogBatch.Empty() && ChatLogBatch.Path() != chatLogPath_) CloseChatLog();
    }
    if (chatLogPath_.isEmpty()) return;
    ChatLogBatch.Add(chatLogPath_, line);
    if (!Draining || ChatLogBatch.Bytes() >= kLogBatchBytes) CloseChatLog();
}

void TClientForm::CloseChatLog() {
    if (ChatLogBatch.Empty()) return;
    if (ChatLogBatch.Write()) {
        chatLogFailed_ = false;
        return;
    }
    // Said once; again only after a write has worked in between.
    if (chatLogFailed_) return;
    chatLogFailed_ = true;
    SetStatus(QStringLiteral("Log chat: could not write ") + QFileInfo(ChatLogBatch.Path()).fileName());
}
