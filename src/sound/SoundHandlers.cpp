// PLACEHOLDER: replaced by the subsystem's implementation.
#include "app/ClientForm.h"

void TClientForm::PlayTone(qint32, qint32, qint32) {}
void TClientForm::PlaySoundEvent(SoundEvent) {}
