// The link list in HttpCmb and the Open button beside it.
#include <QComboBox>

#include "app/ClientForm.h"
#include "common/Text.h"
#include "incoming/LinkHarvest.h"
#include "platform/gui/Shell.h"

namespace {

// An entry's bytes: kept beside the shown text when the entry was caught from
// a line, so that comparisons see what was received; else the text as shown.
QByteArray EntryBytes(const QComboBox* box, int i) {
    const QVariant data = box->itemData(i);
    if (data.typeId() == QMetaType::QByteArray) return data.toByteArray();
    return text::FromUser(box->itemText(i));
}

QList<QByteArray> Entries(const QComboBox* box) {
    QList<QByteArray> list;
    for (int i = 0; i < box->count(); ++i) list.append(EntryBytes(box, i));
    return list;
}

} // namespace

void TClientForm::HarvestLinks(const QByteArray& line) {
    if (!line.startsWith('<')) return;  // only chat lines carry links
    // Adding to or deleting from the list must not change what the user has
    // in the box.
    const QString edit = HttpCmb->currentText();
    for (const QByteArray& candidate : links::Candidates(line)) {
        QList<QByteArray> entries = Entries(HttpCmb);
        const links::AddOutcome outcome = links::AddCandidate(entries, candidate);
        if (outcome.appended) HttpCmb->addItem(text::ToDisplay(candidate), candidate);
        if (outcome.droppedOldest) HttpCmb->removeItem(0);
    }
    if (HttpCmb->isEditable() && HttpCmb->currentText() != edit) HttpCmb->setEditText(edit);
}

void TClientForm::GotoBtnClick() {
    const QByteArray address = links::OpenAddress(text::FromUser(HttpCmb->currentText()));
    if (address.isEmpty()) return;
    if (!links::MayOpen(address)) {
        SetStatus(QStringLiteral("Only web, FTP and mail addresses are opened"));
        return;
    }
    if (env_.shell) env_.shell->Open(text::ToDisplay(address));
}
