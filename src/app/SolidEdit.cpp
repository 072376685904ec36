/*
 * Keeps an edit box's opaque-paint attribute in step with what the box really draws. An event
 * filter clears the attribute on each relevant change and queues a try, which sets it again if the
 * drawing proves solid.
 */
#include "app/SolidEdit.h"

#include <QEvent>
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

namespace solidedit {

namespace {

class Watcher final : public QObject {
public:
    // A child of the edit box, so it is deleted along with it.
    explicit Watcher(QLineEdit* edit) : QObject(edit), edit_(edit) { edit->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == edit_) {
            switch (event->type()) {
            case QEvent::Show:
            case QEvent::Resize:
            case QEvent::StyleChange:
            case QEvent::PaletteChange:
            case QEvent::FontChange:
            case QEvent::EnabledChange:
            case QEvent::ReadOnlyChange:
            case QEvent::FocusIn:
            case QEvent::FocusOut:
            case QEvent::LayoutDirectionChange:
                // Not known until tried again; the try waits for the change
                // to take effect.
                edit_->setAttribute(Qt::WA_OpaquePaintEvent, false);
                // A burst of changes costs one try: the first queues it and the others find
                // pending_ set.
                if (!pending_) {
                    pending_ = true;
                    QTimer::singleShot(0, this, [this] { Try(); });
                }
                break;
            default:
                break;
            }
        }
        // The editor still handles every event itself.
        return false;
    }

private:
    void Try() {
        pending_ = false;
        // A hidden or empty box stays unmarked until a later Show or Resize starts another try.
        if (!edit_ || !edit_->isVisible() || edit_->size().isEmpty()) return;
        // The image is in device pixels: a 100 by 20 box at ratio 1.5 needs 150 by 30.
        const qreal ratio = edit_->devicePixelRatioF();
        QImage image(edit_->size() * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        // The editor alone: no background, nothing of its parents.
        edit_->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        for (int y = 0; y < image.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(line[x]) != 255) return;
        }
        edit_->setAttribute(Qt::WA_OpaquePaintEvent, true);
    }

    QPointer<QLineEdit> edit_;
    bool pending_ = false;
};

} // namespace

void Watch(QLineEdit* edit) {
    if (edit) new Watcher(edit);
}

} // namespace solidedit
