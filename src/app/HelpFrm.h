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

    // The controls are built when the window is first shown (most runs never
    // show it); until then both are null. The guide is read at creation.
    QTextEdit* RichEdit1 = nullptr;
    QPushButton* CloseBtn = nullptr;

    void FormCreate();
    void CloseBtnClick();
    void setVisible(bool visible) override;

    static QString BuiltInGuide();  // the guide's plain lines, first line "Orvix Client"

private:
    void BuildControls();
    void ShowGuide();

    FormEnvironment env_;
    QString guide_;  // what RichEdit1 shows: plain text, or HTML made from the guide's RTF
    bool guideIsHtml_ = false;
};
