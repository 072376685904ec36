// PLACEHOLDER: replaced by the subsystem's implementation.
#include "app/ClientForm.h"

void TClientForm::LoadServerList(const QString&) {}
void TClientForm::SaveServerList() {}
void TClientForm::SaveBtnClick() {}
void TClientForm::DeleteBtnClick() {}
void TClientForm::LookUpCmbClick() {}
QByteArray TClientForm::GetDelFieldA(const QByteArray&, int, char) { return {}; }
