#include "platform/gui/Shell.h"

#include <QDesktopServices>
#include <QUrl>

void DesktopShell::Open(const QString& address) {
    QDesktopServices::openUrl(QUrl(address, QUrl::TolerantMode));
}
