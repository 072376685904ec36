// PLACEHOLDER: replaced by the subsystem's implementation.
#include "app/ClientForm.h"

void TClientForm::HarvestLinks(const QByteArray&) {}
void TClientForm::GotoBtnClick() {}
