// The Open button when the desktop has no program for the address.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QStatusBar>

#include "support/FormFixture.h"

namespace {

// Clicks GotoBtn on one form while the harness's shell reports first failure, then success, and
// compares the address handed over and the status bar text.
TEST(DesktopOpen, TheStatusBarSaysWhenNoProgramCouldOpenTheAddress) {
    struct Case {
        bool opened;
        QString status;
    };
    const Case cases[] = {{false, QStringLiteral("No program could open http://www.orvix.example")},
                          {true, QString()}};
    FormHarness h;
    TClientForm& f = h.Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opened);
        h.shell.result = c.opened;
        // Both cases share the form and shell, so the first one's address would otherwise still be
        // in the list compared below.
        h.shell.opened.clear();
        f.Sbar->clearMessage();
        f.HttpCmb->setEditText(QStringLiteral("www.orvix.example"));
        f.GotoBtn->click();
        EXPECT_EQ(h.shell.opened, QStringList{QStringLiteral("http://www.orvix.example")});
        EXPECT_EQ(f.Sbar->currentMessage(), c.status);
    }
    EXPECT_TRUE(h.dialogs.standardErrors.isEmpty());
}

} // namespace
