// The daily chat log, fed by the incoming line handler.
#include <QAction>

#include "app/ClientForm.h"
#include "incoming/ChatLog.h"
#include "platform/Clock.h"

void TClientForm::LogLine(const QByteArray& line) {
    if (!Logchat1 || !Logchat1->isChecked()) return;
    // The day is checked for every line, so the first line after midnight
    // starts the next day's file; the local date itself is worked out only
    // when the time has left the day last seen.
    static const SystemClock systemClock;
    const Clock& clock = env_.clock ? static_cast<const Clock&>(*env_.clock) : systemClock;
    if (!ChatLogDay.Covers(clock.UtcNow().toMSecsSinceEpoch())) ChatLogDay.Set(clock.Now(), QStringLiteral("Chat.txt"));
    if (ChatLogDay.Name().isEmpty()) return;
    chatlog::AppendToLog(AppDir.isEmpty() ? env_.programDir : AppDir, ChatLogDay.Name(), line);
    // A drain closes the file when it ends; a line handled outside one
    // leaves nothing open behind it.
    if (!Draining) chatlog::CloseLogFile();
}

void TClientForm::CloseChatLog() { chatlog::CloseLogFile(); }
