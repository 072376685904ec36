/*
 * Builds the main window for a test on files in a program directory and hands it the harness's
 * recorders through Env(). Each start goes through Create(), and form() is valid only from then
 * until Destroy() or the destructor. The app-ending flag lives outside the harness, so it is
 * cleared at both ends of a harness's life.
 */
#include "support/FormFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QFile>
#include <QLineEdit>
#include <gtest/gtest.h>

#include "app/RadioGroup.h"
#include "platform/MessageLoop.h"

FormHarness::FormHarness() { messageloop::SetAppEnding(false); }

FormHarness::FormHarness(const QString& programDir) : reusedDir_(programDir) {
    if (!reusedDir_.endsWith(QLatin1Char('/'))) reusedDir_ += QLatin1Char('/');
    messageloop::SetAppEnding(false);
}

FormHarness::~FormHarness() {
    // The windows go before the flag is cleared, so nothing their teardown sets reaches the next
    // test.
    windows_.reset();
    messageloop::SetAppEnding(false);
}

QString FormHarness::dir() const {
    return reusedDir_.isEmpty() ? tmp_.path() + QLatin1Char('/') : reusedDir_;
}

void FormHarness::WriteFile(const QString& name, const QByteArray& bytes) const {
    QFile f(path(name));
    // A short write fails the test too, but the test runs on.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        ADD_FAILURE() << "cannot write " << f.fileName().toStdString();
}

QByteArray FormHarness::ReadFile(const QString& name) const {
    QFile f(path(name));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

FormEnvironment FormHarness::Env() {
    return {.programDir = dir(), .dialogs = &dialogs, .shell = &shell, .clock = &clock, .sound = &sound};
}

TClientForm& FormHarness::Start(const FormEnvironment& env) {
    Create(env);
    form().show();
    return form();
}

TClientForm& FormHarness::Create(const FormEnvironment& env) {
    // On a second call the new windows are built before the old ones are deleted.
    windows_ = std::make_unique<AppWindows>(env);
    return form();
}

TClientForm& FormHarness::StartForPeer(const QString& port, const QString& user) {
    // Shown first, because the first showing loads the settings, which could overwrite the fields
    // set below.
    TClientForm& f = Start();
    f.ServerEdit->setText(QStringLiteral("127.0.0.1"));
    f.PortEdit->setText(port);
    f.UserEd->setText(user);
    f.TelNetChk->setChecked(false);
    f.EchoChk->setChecked(false);
    f.ChirpChk->setChecked(false);
    f.ReconnectChk->setChecked(false);
    f.TermGrp->SetItemIndex(0);
    f.TermGrpClick();
    return f;
}

void FormHarness::Close() {
    if (windows_) form().close();
}

void FormHarness::Destroy() { windows_.reset(); }

void SetTextAndEnter(TClientForm& f, const QString& text) {
    f.SendCmb->setFocus();
    f.SendCmb->setEditText(text);
    // An editable combo box takes typing in its inner line edit, so Enter goes there.
    QWidget* target = f.SendCmb->lineEdit() ? static_cast<QWidget*>(f.SendCmb->lineEdit()) : f.SendCmb;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QCoreApplication::sendEvent(target, &release);
}
