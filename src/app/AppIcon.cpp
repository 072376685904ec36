#include "app/AppIcon.h"

// The images live in the GUI library's resources; a static library's
// resources must be registered by name before first use.
static void RegisterResources() { Q_INIT_RESOURCE(resources); }

QIcon AppIcon() {
    static const bool registered = (RegisterResources(), true);
    (void)registered;
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128})
        icon.addFile(QStringLiteral(":/icons/orvix-client-%1.png").arg(size), QSize(size, size));
    return icon;
}
