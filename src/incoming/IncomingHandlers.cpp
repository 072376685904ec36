// PLACEHOLDER: replaced by the subsystem's implementation.
#include "app/ClientForm.h"

void TClientForm::HandleIncomingLine(const QByteArray&) {}
