#include "support/FormFixture.h"

#include <QFile>

#include "app/AboutBox.h"
#include "app/HelpFrm.h"
#include "platform/MessageLoop.h"

FormHarness::FormHarness() { messageloop::SetAppEnding(false); }

FormHarness::FormHarness(const QString& programDir) : reusedDir_(programDir) {
    if (!reusedDir_.endsWith(QLatin1Char('/'))) reusedDir_ += QLatin1Char('/');
    messageloop::SetAppEnding(false);
}

FormHarness::~FormHarness() {
    form_.reset();
    about_.reset();
    help_.reset();
    messageloop::SetAppEnding(false);
}

QString FormHarness::dir() const {
    return reusedDir_.isEmpty() ? tmp_.path() + QLatin1Char('/') : reusedDir_;
}

void FormHarness::WriteFile(const QString& name, const QByteArray& bytes) const {
    QFile f(path(name));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    f.write(bytes);
}

QByteArray FormHarness::ReadFile(const QString& name) const {
    QFile f(path(name));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

TClientForm& FormHarness::Start() {
    Create();
    form_->show();
    return *form_;
}

TClientForm& FormHarness::Create() {
    FormEnvironment env;
    env.programDir = dir();
    env.dialogs = &dialogs;
    env.shell = &shell;
    env.clock = &clock;
    env.sound = &sound;
    form_ = std::make_unique<TClientForm>(env);
    about_ = std::make_unique<TAboutBox>(env);
    help_ = std::make_unique<THelpFrm>(env);
    form_->SetSideWindows(about_.get(), help_.get());
    return *form_;
}

void FormHarness::Close() {
    if (form_) form_->close();
}

void FormHarness::Destroy() { form_.reset(); }
