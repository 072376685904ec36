// The saved-server list: entries host,port,name in LookUpCmb, lines
// host<TAB>port<TAB>name in "ServerList.txt", which every add and delete
// rewrites whole.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "app/ClientForm.h"
#include "app/FieldBytes.h"
#include "common/ProgramFile.h"
#include "common/Text.h"
#include "persist/ListFile.h"
#include "persist/ServerListForm.h"
#include "platform/gui/Dialogs.h"

QByteArray TClientForm::GetDelFieldA(const QByteArray& s, int n, char d) {
    try {
        return serverlist::GetDelFieldA(s, n, d);
    } catch (...) {
        SetStatus(QStringLiteral("GetDelFieldA error"));
        return {};
    }
}

void TClientForm::LoadServerList(const QString& path) {
    const listfile::ReadResult r = listfile::Read(path);
    if (r.status == safefile::ReadResult::Status::Unreadable) {
        if (!unreadableFiles_.contains(path)) unreadableFiles_.append(path);
        env_.dialogs->ErrorBox(this, r.error + QStringLiteral("\nThe file is left as it is and will not be "
                                                              "overwritten until the program starts again."));
        return;
    }
    if (r.lines.isEmpty()) return;
    LookUpCmb->clear();
    for (const QByteArray& item : serverlist::ItemsFromFile(r.lines)) fieldbytes::AddItem(LookUpCmb, item);
}

void TClientForm::SaveServerList() {
    QList<QByteArray> lines;
    try {
        QList<QByteArray> items;
        for (int i = 0; i < LookUpCmb->count(); ++i) items.append(fieldbytes::ItemText(LookUpCmb, i));
        lines = serverlist::FileLinesFromItems(items);
    } catch (...) {
        // Whatever was collected is written; an entry too many is not worth a message.
    }
    if (lines.isEmpty()) return;  // the file keeps its entries
    const QString path = programfile::Find(AppDir, QStringLiteral("ServerList.txt"));
    if (unreadableFiles_.contains(path)) {
        env_.dialogs->StandardError(this, QStringLiteral("The server list was not saved: %1 could not be read "
                                                         "at start-up and is left as it is.").arg(path));
        return;
    }
    const QString error = listfile::Write(path, lines);
    if (!error.isEmpty()) env_.dialogs->StandardError(this, error);  // the list stays as it is in memory
}

void TClientForm::SaveBtnClick() {
    const QByteArray s = text::Trim(fieldbytes::Text(ServerEdit));
    const QByteArray p = text::Trim(fieldbytes::Text(PortEdit));
    const QByteArray n = text::Trim(fieldbytes::Text(NameEd));
    const qint32 port = text::ReadNumber(p, -1);
    const bool commaInS = s.contains(',');
    const bool commaInN = n.contains(',');
    // The file separates the parts with TABs and skips lines beginning with
    // "#": such an entry would be written and then lost at the next start.
    const bool tabInS = s.contains('\t');
    const bool tabInN = n.contains('\t');
    const bool hashHost = s.startsWith('#');
    const bool accepted = !s.isEmpty() && !p.isEmpty() && !n.isEmpty() && port >= 1 && port <= 65534 &&
                          !commaInS && !commaInN && !tabInS && !tabInN && !hashHost;
    if (!accepted) {
        auto refuse = [this](const QString& why, QLineEdit* field) {
            env_.dialogs->ErrorBox(this, why);
            SetStatus(why);
            field->setFocus();
        };
        if (commaInS || commaInN) return refuse(QStringLiteral("Commas not permitted!"), commaInS ? ServerEdit : NameEd);
        if (tabInS || tabInN) return refuse(QStringLiteral("Tabs not permitted!"), tabInS ? ServerEdit : NameEd);
        if (hashHost) return refuse(QStringLiteral("Server may not begin with #!"), ServerEdit);
        env_.dialogs->ErrorBox(this, QStringLiteral("Information not entered!"));
        if (s.isEmpty()) ServerEdit->setFocus();
        else if (p.isEmpty()) PortEdit->setFocus();
        else if (n.isEmpty()) NameEd->setFocus();
        else PortEdit->setFocus();
        return;
    }

    // The port is compared as typed: "03036" is another entry than "3036".
    const QByteArray key = text::Upper(s) + ',' + p + ',' + text::Upper(n);
    for (int i = 0; i < LookUpCmb->count(); ++i) {
        if (text::Upper(fieldbytes::ItemText(LookUpCmb, i)) == key) {
            SetStatus(QStringLiteral("Duplicate found"));
            return;
        }
    }
    const QByteArray entry = s + ',' + p + ',' + n;
    SetStatus(QStringLiteral("Added ") + text::ToDisplay(entry));
    // Appending to an empty list would select the new entry; the selection stays.
    const int selected = LookUpCmb->currentIndex();
    fieldbytes::AddItem(LookUpCmb, entry);
    if (LookUpCmb->currentIndex() != selected) LookUpCmb->setCurrentIndex(selected);
    SaveServerList();
}

void TClientForm::DeleteBtnClick() {
    const int index = LookUpCmb->currentIndex();
    if (index < 0) return;
    const QString item = LookUpCmb->itemText(index);
    if (!env_.dialogs->Question(this, QStringLiteral("Delete ") + item + QStringLiteral("?"))) return;
    SetStatus(QStringLiteral("Deleting ") + item);
    LookUpCmb->removeItem(index);
    // Nothing is selected afterwards, so a second press cannot delete a
    // neighbour the user did not pick.
    LookUpCmb->setCurrentIndex(-1);
    SaveServerList();
}

void TClientForm::LookUpCmbClick() {
    // ConnectBtn is disabled while a connection is being opened or is open.
    if (!ConnectBtn->isEnabled()) {
        SetStatus(QStringLiteral("Selected server not changed when connected"));
        return;
    }
    const QString shown = LookUpCmb->currentText();
    const QByteArray entry = fieldbytes::EditText(LookUpCmb);
    fieldbytes::SetText(ServerEdit, GetDelFieldA(entry, 1, ','));
    SetPortText(GetDelFieldA(entry, 2, ','));
    fieldbytes::SetText(NameEd, GetDelFieldA(entry, 3, ','));
    SetStatus(QStringLiteral("Selected server = ") + shown);
}
