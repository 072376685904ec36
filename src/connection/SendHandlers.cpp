// PLACEHOLDER: replaced by the subsystem's implementation.
#include "app/ClientForm.h"

bool TClientForm::SendLine(const QByteArray&) { return false; }
void TClientForm::SendButtonClick() {}
bool TClientForm::SendCmbKeyDown(int) { return false; }
bool TClientForm::SendCmbKeyPress(QChar) { return false; }
void TClientForm::SendFile1Click() {}
void TClientForm::TermGrpClick() {}
