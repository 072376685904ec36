/*
 * Opens addresses through Qt's desktop services, parsed tolerantly to mend small slips.
 */
#include "platform/gui/Shell.h"

#include <QDesktopServices>
#include <QUrl>

bool DesktopShell::Open(const QString& address) {
    return QDesktopServices::openUrl(QUrl(address, QUrl::TolerantMode));
}
