#pragma once
// The help window: the user guide, from OrvixReadme.Txt in the folder of the
// program's files when present (rich text or plain), else the built-in text.
#include <QDialog>

#include "app/ClientForm.h"

class QPushButton;
class QTextEdit;

class THelpFrm : public QDialog {
    Q_OBJECT
public:
    explicit THelpFrm(const FormEnvironment& env, QWidget* parent = nullptr);

    QTextEdit* RichEdit1 = nullptr;
    QPushButton* CloseBtn = nullptr;

    void FormCreate();
    void CloseBtnClick();

    static QString BuiltInGuide();  // the guide's plain lines, first line "Orvix Client"

private:
    FormEnvironment env_;
};
