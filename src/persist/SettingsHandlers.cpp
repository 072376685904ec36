// PLACEHOLDER: replaced by the subsystem's implementation.
#include "app/ClientForm.h"

void TClientForm::LoadSettings() {}
void TClientForm::SaveHistory() {}
void TClientForm::SaveSettings() {}
void TClientForm::ApplyDisplayFont() {}
void TClientForm::SetFont1Click() {}
