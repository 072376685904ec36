/*
 * Shows each dialog modally and turns its outcome into a plain return value. The message boxes run
 * through one helper, except the one that needs its own default button; the file and font dialogs
 * report cancelling as an empty path or false.
 */
#include "platform/gui/Dialogs.h"

#include <QFileDialog>
#include <QFontDialog>
#include <QMessageBox>

namespace {
// Blocks in a nested event loop until the box closes. The cast holds because the box has standard
// buttons only.
QMessageBox::StandardButton Box(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                const QString& text, QMessageBox::StandardButtons buttons) {
    QMessageBox box(icon, title, text, buttons, parent);
    // Qt's default would guess the format, and a text that looks like markup would be rendered as
    // such.
    box.setTextFormat(Qt::PlainText);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}
} // namespace

void QtDialogs::ErrorBox(QWidget* parent, const QString& text) {
    Box(parent, QMessageBox::Critical, QStringLiteral("Error"), text, QMessageBox::Ok);
}

bool QtDialogs::Question(QWidget* parent, const QString& text) {
    return Box(parent, QMessageBox::Question, QStringLiteral("Confirm"), text,
               QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

// Builds its own box because Box sets no default button: here Enter must not accept a failure by
// accident.
bool QtDialogs::ErrorQuestion(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void QtDialogs::StandardError(QWidget* parent, const QString& message) {
    Box(parent, QMessageBox::Critical, QStringLiteral("Orvix Client"), message, QMessageBox::Ok);
}

QString QtDialogs::OpenFile(QWidget* parent, const QString& dir, const QString& filter,
                            const QString& defaultSuffix) {
    QFileDialog dialog(parent, QString(), dir, filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // Completes a typed name that has no suffix: with "txt", "notes" becomes "notes.txt".
    dialog.setDefaultSuffix(defaultSuffix);
    // The emptiness test guards first(), which needs a non-empty list.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first();
}

QString QtDialogs::SaveFile(QWidget* parent, const QString& dir) {
    QFileDialog dialog(parent, QString(), dir);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first();
}

bool QtDialogs::ChooseFont(QWidget* parent, const QFont& initial, QFont& chosen) {
    bool ok = false;
    const QFont f = QFontDialog::getFont(&ok, initial, parent);
    // On cancel the caller's font stays untouched.
    if (ok) chosen = f;
    return ok;
}
