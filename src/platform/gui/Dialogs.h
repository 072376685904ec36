#pragma once
#include <QFont>
#include <QString>

class QWidget;

// The modal dialogs the client uses. Tests answer them without a person.
// Every text is shown as plain text, never as markup.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    // Error icon, one OK button.
    virtual void ErrorBox(QWidget* parent, const QString& text) = 0;
    // Question icon, Yes and No buttons; true for Yes.
    virtual bool Question(QWidget* parent, const QString& text) = 0;
    // Error icon, Yes and No buttons, No the default; true for Yes. For a
    // failure the user may choose to accept anyway.
    virtual bool ErrorQuestion(QWidget* parent, const QString& text) { return Question(parent, text); }
    // The application's standard report of an error that no handler caught.
    virtual void StandardError(QWidget* parent, const QString& message) = 0;
    // File dialogs return the chosen path, or an empty text when cancelled.
    virtual QString OpenFile(QWidget* parent, const QString& dir, const QString& filter,
                             const QString& defaultSuffix) = 0;
    virtual QString SaveFile(QWidget* parent, const QString& dir) = 0;
    // Font dialog opened on `initial`; false when cancelled.
    virtual bool ChooseFont(QWidget* parent, const QFont& initial, QFont& chosen) = 0;
};

// The real dialogs, on Qt Widgets.
class QtDialogs final : public Dialogs {
public:
    void ErrorBox(QWidget* parent, const QString& text) override;
    bool Question(QWidget* parent, const QString& text) override;
    bool ErrorQuestion(QWidget* parent, const QString& text) override;
    void StandardError(QWidget* parent, const QString& message) override;
    QString OpenFile(QWidget* parent, const QString& dir, const QString& filter,
                     const QString& defaultSuffix) override;
    QString SaveFile(QWidget* parent, const QString& dir) override;
    bool ChooseFont(QWidget* parent, const QFont& initial, QFont& chosen) override;
};
