// PLACEHOLDER: replaced by the subsystem's implementation.
#include "app/ClientForm.h"

void TClientForm::CliSocketDataAvailable(quint16) {}
void TClientForm::Timer1Timer() {}
QDateTime TClientForm::UtcNow() const { return {}; }
