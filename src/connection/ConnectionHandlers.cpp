// PLACEHOLDER: replaced by the subsystem's implementation.
#include "app/ClientForm.h"

void TClientForm::ConnectBtnClick() {}
void TClientForm::DisconnectButtonClick() {}
void TClientForm::CliSocketDnsLookupDone(int) {}
void TClientForm::CliSocketSessionConnected(quint16) {}
void TClientForm::CliSocketSessionClosed(quint16) {}
void TClientForm::RefreshIPCmb() {}
