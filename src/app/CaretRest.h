#pragma once
#include <QObject>
#include <QTimer>

class QEvent;

// As in GTK's own programs, the caret stops blinking, and stays shown, once
// the user has neither typed nor clicked for a while (ten seconds, GTK's
// default); the next key, click or focus change starts it blinking again. A
// window left idle with the focus is then not woken twice a second for the
// caret alone. A desktop that has the caret steady keeps it so.
class CaretRest : public QObject {
public:
    explicit CaretRest(QObject* parent, int restMs = 10'000);
    ~CaretRest() override;  // the caret blinks again as before

    bool Resting() const { return resting_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Rest();
    void Wake();

    QTimer rest_;
    bool resting_ = false;
    int flashTime_ = 0;  // the desktop's, while resting
};
