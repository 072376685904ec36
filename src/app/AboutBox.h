#pragma once
// The about box: product name and version, the program's icon, the folder of
// the program's files and a web link.
#include <QDialog>

#include "app/ClientForm.h"

class QLabel;
class QPushButton;
class QFrame;

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(const FormEnvironment& env, QWidget* parent = nullptr);

    // The controls are built when the box is first shown (most runs never
    // show it); until then they are null.
    QFrame* Panel1 = nullptr;
    QLabel* ProgramIcon = nullptr;
    QLabel* ProductName = nullptr;
    QLabel* Version = nullptr;
    QLabel* FilesLbl = nullptr;  // where the program keeps its files
    QLabel* Label4 = nullptr;  // the web link
    QPushButton* OKButton = nullptr;

    void FormCreate();
    void Label4Click();
    QString LinkAddress() const;  // the address shown by Label4
    void setVisible(bool visible) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();

    FormEnvironment env_;
};
