// Every control event reaches its handler, through the user's action and,
// where the old toolkit did so, through a change made from code; and the radio
// group's own rules for its click.
#include <gtest/gtest.h>

#include <QApplication>
#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "app/RadioGroup.h"
#include "support/FormFixture.h"
#include "support/WaitFor.h"

namespace {

// The tests compare the whole list of recorded errors with this one string, so a changed wording
// in the form, or a second message beside it, fails them.
const QString kUserNameError = QStringLiteral("Enter a user name that contains at least 2 characters");

// The steps run in order on one group, so each starts from the state the last one left and its
// click count is a running total. "set 2" takes the total from 1 to 2, the user's pick of 1 to 3,
// and picking 1 again leaves it at 3. A step put in between shifts the counts of the steps after
// it.
TEST(RadioGroup, ClickedComesOnceForEachChangeOfIndex) {
    struct Step {
        const char* what;
        std::function<void(RadioGroup&)> act;
        int index;
        int clicks;  // Clicked signals so far
    };
    const Step steps[] = {
        {"starts with none", [](RadioGroup&) {}, -1, 0},
        {"set 0", [](RadioGroup& g) { g.SetItemIndex(0); }, 0, 1},
        {"set 0 again", [](RadioGroup& g) { g.SetItemIndex(0); }, 0, 1},
        {"set 2", [](RadioGroup& g) { g.SetItemIndex(2); }, 2, 2},
        {"user picks 1", [](RadioGroup& g) { g.Button(1)->click(); }, 1, 3},
        {"user picks 1 again", [](RadioGroup& g) { g.Button(1)->click(); }, 1, 3},
        {"set -1 unchecks all", [](RadioGroup& g) { g.SetItemIndex(-1); }, -1, 4},
        {"set -1 again", [](RadioGroup& g) { g.SetItemIndex(-1); }, -1, 4},
        {"out of range is none", [](RadioGroup& g) { g.SetItemIndex(7); }, -1, 4},
        {"user picks 2 from none", [](RadioGroup& g) { g.Button(2)->click(); }, 2, 5},
    };
    RadioGroup group(QStringLiteral("Terminator"), {QStringLiteral("CR LF"), QStringLiteral("CR"), QStringLiteral("<EOR>")});
    int clicks = 0;
    // -2 is neither a button nor the -1 for none, so it can't pass for an index the handler saw.
    int indexSeen = -2;
    QObject::connect(&group, &RadioGroup::Clicked, [&] {
        ++clicks;
        indexSeen = group.ItemIndex();
    });
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.act(group);
        EXPECT_EQ(group.ItemIndex(), s.index);
        EXPECT_EQ(clicks, s.clicks);
        if (s.clicks > 0) {
            EXPECT_EQ(indexSeen, group.ItemIndex());  // the handler sees the new index
        }
        // Exactly the button at the index is checked. With index -1 no i matches, so every button
        // has to be unchecked.
        for (int i = 0; i < group.Count(); ++i) EXPECT_EQ(group.Button(i)->isChecked(), i == s.index);
    }
    EXPECT_EQ(group.title(), QStringLiteral("Terminator"));
    EXPECT_EQ(group.Button(3), nullptr);
}

class Wiring : public ::testing::Test {
protected:
    void SetUp() override {
        f = &h.Start();
        f->UserEd->clear();  // every attempt to connect stops at the user name
    }
    // sendEvent delivers at once and does not take ownership, so the events can live on the stack
    // and the handlers have run by the time this returns. The target gets the key whether or not
    // it has the focus.
    void Key(QWidget* target, int key, const QString& text) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QApplication::sendEvent(target, &release);
    }
    FormHarness h;
    TClientForm* f = nullptr;
};

TEST_F(Wiring, TerminatorChoiceByUserAndByCode) {
    // The two values differ, so TermMode can only reach 1 if the change from code ran the handler
    // as well.
    f->TermGrp->Button(2)->click();
    EXPECT_EQ(f->TermMode, 2);
    f->TermGrp->SetItemIndex(1);
    EXPECT_EQ(f->TermMode, 1);
}

TEST_F(Wiring, AutoReconnectByUserAndByCode) {
    // setChecked gives no clicked signal, so an active Reconnect shows that the handler follows
    // the state of the box and not just the click.
    f->ReconnectChk->setChecked(true);
    EXPECT_TRUE(f->Reconnect->isActive());
    f->ReconnectChk->click();
    EXPECT_FALSE(f->ReconnectChk->isChecked());
    EXPECT_FALSE(f->Reconnect->isActive());
}

TEST_F(Wiring, ServerListRunsOnlyOnTheUsersSelection) {
    f->LookUpCmb->clear();
    f->LookUpCmb->addItem(QStringLiteral("first.example,4001,First"));
    f->LookUpCmb->addItem(QStringLiteral("second.example,4002,Second"));
    // Set after the list is filled, so that the text compared below can only be disturbed by the
    // index change that follows.
    f->ServerEdit->setText(QStringLiteral("typed.example"));
    f->LookUpCmb->setCurrentIndex(1);  // from code: nothing runs
    EXPECT_EQ(f->ServerEdit->text(), QStringLiteral("typed.example"));
    // setCurrentIndex does not emit activated, which is why the pick is reported by hand. Of
    // "second.example,4002,Second" the part before the first comma lands in the server box.
    Q_EMIT f->LookUpCmb->activated(1);  // as the user's pick reports it
    EXPECT_EQ(f->ServerEdit->text(), QStringLiteral("second.example"));
}

TEST_F(Wiring, EnterInTheSendBoxSendsAndIsSwallowed) {
    f->SendCmb->setEditText(QStringLiteral("hello"));
    const std::pair<QWidget*, int> presses[] = {{f->SendCmb, Qt::Key_Return},
                                                {f->SendCmb, Qt::Key_Enter},
                                                {f->SendCmb->lineEdit(), Qt::Key_Return}};
    // Every round sends the same text, yet the count must stay at 1, so a repeated line adds no
    // second entry. The errors are cleared first because each round expects just its own.
    for (const auto& [target, key] : presses) {
        SCOPED_TRACE(key);
        h.dialogs.errors.clear();
        Key(target, key, QStringLiteral("\r"));
        // The send tried to connect first and stopped at the empty user name.
        EXPECT_EQ(h.dialogs.errors, QStringList{kUserNameError});
        // The send button's behaviour ran: the line went into the history, once.
        ASSERT_EQ(f->SendCmb->count(), 1);
        EXPECT_EQ(f->SendCmb->itemText(0), QStringLiteral("hello"));
    }
    // Only the Enter keys are swallowed. Other keys must still type, whether they go to the box or
    // to its line edit, and must not start a send.
    h.dialogs.errors.clear();
    f->SendCmb->setEditText(QString());
    Key(f->SendCmb, Qt::Key_A, QStringLiteral("a"));
    Key(f->SendCmb->lineEdit(), Qt::Key_B, QStringLiteral("b"));
    EXPECT_EQ(f->SendCmb->currentText(), QStringLiteral("ab"));
    EXPECT_TRUE(h.dialogs.errors.isEmpty());
}

TEST_F(Wiring, ButtonsReachTheirHandlers) {
    f->ConnectBtn->click();
    EXPECT_EQ(h.dialogs.errors, QStringList{kUserNameError});
    // focusWidget names the child that last took the focus inside the form, so this holds even
    // when the window is not the active one.
    EXPECT_EQ(f->focusWidget(), f->UserEd);
}

TEST_F(Wiring, AboutAndHelpAreShownModally) {
    struct Case {
        QAction* action;
        const char* windowClass;
    };
    // The names are compared with what the meta object reports, so a dialog class without Q_OBJECT
    // would show up under its base class and fail.
    const Case cases[] = {{f->About1, "TAboutBox"}, {f->Help1, "THelpFrm"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.windowClass);
        QString shown;
        bool modal = false;
        // Closes whatever dialog comes up, so that the modal loop returns.
        QTimer closer;
        // The timer fires inside the dialog's own event loop, so it has to be started before the
        // action is triggered. It repeats, so a tick that finds no visible dialog yet does no
        // harm. The modal state is read before reject, which hides the window.
        QObject::connect(&closer, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<QDialog*>(w);
                if (!dialog || !dialog->isVisible()) continue;
                shown = QString::fromLatin1(dialog->metaObject()->className());
                modal = QApplication::activeModalWidget() == dialog;
                dialog->reject();
            }
        });
        closer.start(10);
        c.action->trigger();  // returns once the window is closed
        EXPECT_EQ(shown, QString::fromLatin1(c.windowClass));
        EXPECT_TRUE(modal);
    }
}

TEST_F(Wiring, TheTickRunsFromTheStart) {
    // A known text put in by hand means that any other text must come from a later tick, not from
    // what was written when the form started.
    f->LocalLbl->setText(QStringLiteral("Local"));
    EXPECT_TRUE(WaitFor([&] { return f->LocalLbl->text() != QStringLiteral("Local"); }));
    EXPECT_TRUE(f->ZuluLbl->text().endsWith(QLatin1Char('z')));
}

} // namespace
