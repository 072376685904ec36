#pragma once
// A captioned group of radio buttons with a selected index, -1 for none.
// Clicked is emitted whenever the index changes, by the user or from code.
#include <QGroupBox>
#include <QStringList>

class QButtonGroup;
class QRadioButton;

class RadioGroup : public QGroupBox {
    Q_OBJECT
public:
    RadioGroup(const QString& caption, const QStringList& items, QWidget* parent = nullptr);
    int ItemIndex() const;
    void SetItemIndex(int index);
    QRadioButton* Button(int index) const;
    int Count() const;

Q_SIGNALS:
    void Clicked();

private:
    QButtonGroup* group_;
    QList<QRadioButton*> buttons_;
    int index_ = -1;
};
