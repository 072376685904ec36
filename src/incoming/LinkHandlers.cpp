// The link list in HttpCmb and the Open button beside it.
#include <QComboBox>

#include "app/ClientForm.h"
#include "app/FieldBytes.h"
#include "common/Text.h"
#include "incoming/LinkHarvest.h"
#include "platform/gui/Shell.h"

namespace {

// Entries are the received bytes, as the history file keeps them.
QList<QByteArray> Entries(const QComboBox* box) {
    QList<QByteArray> list;
    for (int i = 0; i < box->count(); ++i) list.append(fieldbytes::ItemText(box, i));
    return list;
}

} // namespace

void TClientForm::HarvestLinks(const QByteArray& line) {
    if (!line.startsWith('<')) return;  // only chat lines carry links
    const std::vector<QByteArray> candidates = links::Candidates(line);
    if (candidates.empty()) return;  // the common case: the box stays untouched
    // Adding to or deleting from the list must not change what the user has
    // in the box.
    const QString edit = HttpCmb->currentText();
    for (const QByteArray& candidate : candidates) {
        QList<QByteArray> entries = Entries(HttpCmb);
        const links::AddOutcome outcome = links::AddCandidate(entries, candidate);
        if (outcome.appended) fieldbytes::AddItem(HttpCmb, candidate, text::ReceivedToDisplay(candidate));
        if (outcome.droppedOldest) HttpCmb->removeItem(0);
    }
    if (HttpCmb->isEditable() && HttpCmb->currentText() != edit) HttpCmb->setEditText(edit);
}

void TClientForm::GotoBtnClick() {
    const QByteArray address = links::OpenAddress(fieldbytes::EditText(HttpCmb));
    if (address.isEmpty()) return;
    if (text::HoldsHiddenFormat(address)) {
        SetStatus(QStringLiteral("Addresses holding invisible control characters are not opened"));
        return;
    }
    if (!links::MayOpen(address)) {
        SetStatus(QStringLiteral("Only web, FTP and mail addresses are opened"));
        return;
    }
    const QString shown = text::ToDisplay(address);
    if (env_.shell && !env_.shell->Open(shown)) SetStatus(QStringLiteral("No program could open ") + shown);
}
