#pragma once
#include <QString>

// Hands an address to the desktop (browser or mail program).
class Shell {
public:
    virtual ~Shell() = default;
    // Asks the desktop to open the address; false when no program could
    // be started for it.
    virtual bool Open(const QString& address) = 0;
};

class DesktopShell final : public Shell {
public:
    bool Open(const QString& address) override;
};
