// The link list in HttpCmb and the Open button beside it.
#include <QComboBox>

#include "app/ClientForm.h"
#include "common/Text.h"
#include "incoming/LinkHarvest.h"
#include "platform/gui/Shell.h"

namespace {

// Entries are compared as they are shown and saved in the history file: the
// shown text's bytes. For received text that is valid UTF-8 (or plain ASCII)
// these are the received bytes themselves.
QList<QByteArray> Entries(const QComboBox* box) {
    QList<QByteArray> list;
    for (int i = 0; i < box->count(); ++i) list.append(text::FromUser(box->itemText(i)));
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
        const QString shown = text::ToDisplay(candidate);
        QList<QByteArray> entries = Entries(HttpCmb);
        const links::AddOutcome outcome = links::AddCandidate(entries, text::FromUser(shown));
        if (outcome.appended) HttpCmb->addItem(shown);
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
