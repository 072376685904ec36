#pragma once
// The bytes behind a box's text. Stored values and received text are bytes;
// a box holds text, and showing bytes as text is not reversible ("caf\xE9" and
// UTF-8 "caf\xC3\xA9" both show as "café"). So a box filled from bytes keeps
// them, and gives them back unchanged for as long as it shows the text they
// were shown as. Text the user typed gives the bytes it is sent as (UTF-8).
#include <QByteArray>
#include <QString>

class QComboBox;
class QLineEdit;

namespace fieldbytes {

// Shows `bytes` in the box (as text::ToDisplay does) and keeps them.
void SetText(QLineEdit* edit, const QByteArray& bytes);
// The kept bytes while the box still shows what they were shown as; otherwise
// the typed text's bytes.
QByteArray Text(const QLineEdit* edit);

// An item of a drop-down list that keeps its bytes; `shown` is its text.
void AddItem(QComboBox* box, const QByteArray& bytes, const QString& shown);
void AddItem(QComboBox* box, const QByteArray& bytes);
QByteArray ItemText(const QComboBox* box, int index);
// The edit text of an editable box: the kept bytes of SetEditText while the
// text is unchanged, else those of the item that shows exactly this text (the
// user picked it; of items that show alike, the current one, else the first),
// else the typed text's bytes.
void SetEditText(QComboBox* box, const QByteArray& bytes);
QByteArray EditText(const QComboBox* box);

} // namespace fieldbytes
