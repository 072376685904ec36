#pragma once
#include <QString>

// Hands an address to the desktop (browser or mail program).
class Shell {
public:
    virtual ~Shell() = default;
    // Asks the desktop to open the address; the outcome is not reported.
    virtual void Open(const QString& address) = 0;
};

class DesktopShell final : public Shell {
public:
    void Open(const QString& address) override;
};
