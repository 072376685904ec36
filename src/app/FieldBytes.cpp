/*
 * Keeps the original bytes next to the text they were shown as, in two dynamic properties of a
 * line edit or in the item data of a combo box, so a reader detects an edit by comparing texts and
 * needs no change signal.
 */
#include "app/FieldBytes.h"

#include <QComboBox>
#include <QLineEdit>
#include <QVariant>

#include "common/Text.h"

namespace fieldbytes {
namespace {

constexpr char kBytes[] = "orvixBytes";
constexpr char kShown[] = "orvixShown";
// Offset from Qt::UserRole, where addItem puts its own user data, so the two do not collide.
constexpr int kBytesRole = Qt::UserRole + 7;

} // namespace

void SetText(QLineEdit* edit, const QByteArray& bytes) {
    edit->setText(text::ToDisplay(bytes));
    edit->setProperty(kBytes, bytes);
    // As the box holds it, in case the box changed it on the way in.
    edit->setProperty(kShown, edit->text());
}

QByteArray Text(const QLineEdit* edit) {
    const QString shown = edit->text();
    const QVariant kept = edit->property(kBytes);
    // Typing leaves both properties in place: a changed text fails this comparison, and typing the
    // old text back returns the kept bytes again.
    if (kept.isValid() && edit->property(kShown).toString() == shown) return kept.toByteArray();
    return text::FromUser(shown);
}

void AddItem(QComboBox* box, const QByteArray& bytes, const QString& shown) {
    box->addItem(shown);
    box->setItemData(box->count() - 1, bytes, kBytesRole);
}

void AddItem(QComboBox* box, const QByteArray& bytes) { AddItem(box, bytes, text::ToDisplay(bytes)); }

QByteArray ItemText(const QComboBox* box, int index) {
    const QVariant kept = box->itemData(index, kBytesRole);
    if (kept.isValid()) return kept.toByteArray();
    return text::FromUser(box->itemText(index));
}

void SetEditText(QComboBox* box, const QByteArray& bytes) {
    box->setEditText(text::ToDisplay(bytes));
    // A box that is not editable has no line edit, so nothing is kept for it.
    if (QLineEdit* edit = box->lineEdit()) {
        edit->setProperty(kBytes, bytes);
        edit->setProperty(kShown, edit->text());
    }
}

QByteArray EditText(const QComboBox* box) {
    const QString shown = box->currentText();
    if (const QLineEdit* edit = box->lineEdit()) {
        const QVariant kept = edit->property(kBytes);
        if (kept.isValid() && edit->property(kShown).toString() == shown) return kept.toByteArray();
    }
    // Items can show alike; the one picked last is the likelier.
    const int picked = box->currentIndex();
    // If items 0 and 1 both show "café" and 1 is current, this returns the bytes of 1; the loop
    // below would stop at 0.
    if (picked >= 0 && box->itemText(picked) == shown) return ItemText(box, picked);
    for (int i = 0; i < box->count(); ++i)
        if (box->itemText(i) == shown) return ItemText(box, i);
    return text::FromUser(shown);
}

} // namespace fieldbytes
