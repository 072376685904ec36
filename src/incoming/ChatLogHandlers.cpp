// The daily chat log, fed by the incoming line handler.
#include <QAction>

#include "app/ClientForm.h"
#include "incoming/ChatLog.h"
#include "platform/Clock.h"

void TClientForm::LogLine(const QByteArray& line) {
    if (!Logchat1 || !Logchat1->isChecked()) return;
    // The date is taken for every line, so the first line after midnight
    // starts the next day's file.
    const QDate today = env_.clock ? env_.clock->Now().date() : QDate::currentDate();
    const QString name = chatlog::DatedLogName(QStringLiteral("Chat.txt"), today);
    if (name.isEmpty()) return;
    chatlog::AppendToLog(AppDir.isEmpty() ? env_.programDir : AppDir, name, line);
}
