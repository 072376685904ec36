/*
 * A single-shot timer and an application-wide event filter switch the caret between blinking and
 * steady: the timeout saves the flash time and sets it to 0, input restores it.
 */
#include "app/CaretRest.h"

#include <QApplication>
#include <QEvent>

CaretRest::CaretRest(QObject* parent, int restMs) : QObject(parent) {
    rest_.setSingleShot(true);
    rest_.setInterval(restMs);
    connect(&rest_, &QTimer::timeout, this, [this] { Rest(); });
    rest_.start();
    QCoreApplication::instance()->installEventFilter(this);
}

CaretRest::~CaretRest() {
    if (resting_) QApplication::setCursorFlashTime(flashTime_);
}

bool CaretRest::eventFilter(QObject*, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::InputMethod:
    case QEvent::FocusIn:
        Wake();
        break;
    default:
        break;
    }
    // Input is only observed; true would keep it from every widget.
    return false;
}

void CaretRest::Rest() {
    flashTime_ = QApplication::cursorFlashTime();
    // resting_ stays false, so neither Wake() nor the destructor overwrites the desktop's 0; the
    // next input still restarts the timer.
    if (flashTime_ == 0) return;  // steady already
    resting_ = true;
    QApplication::setCursorFlashTime(0);
}

void CaretRest::Wake() {
    if (resting_) {
        resting_ = false;
        QApplication::setCursorFlashTime(flashTime_);
    }
    rest_.start();  // a fresh rest period from this input
}
