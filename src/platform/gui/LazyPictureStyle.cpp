#include "platform/gui/LazyPictureStyle.h"

#include <QApplication>
#include <QGroupBox>
#include <QIconEngine>
#include <QPainter>
#include <QPointer>
#include <QStyleOption>
#include <memory>
#include <optional>
#include <qdrawutil.h>

#include "platform/gui/QtStylePixels.h"

namespace {

// What the style was asked for, and its answer once it was needed.
struct StyleIconRequest {
    QPointer<const QStyle> style;
    QStyle::StandardPixmap which;
    std::optional<QStyleOption> option;
    QPointer<const QWidget> widget;
    std::optional<QIcon> real;

    const QIcon& Real() {
        if (!real) {
            // The style or the widget the icon was made for may be gone by
            // now; the application's style then draws the arrow.
            const QStyle* from = style ? style.data() : (qApp ? QApplication::style() : nullptr);
            real = from ? from->standardIcon(which, option ? &*option : nullptr, widget.data()) : QIcon();
        }
        return *real;
    }
};

// The icon handed out in place of the style's: it asks the style for its
// icon when first drawn or measured, and gives that icon's pictures, at the
// size and scale asked for, as the style's own icon would.
class StyleIconEngine : public QIconEngine {
public:
    explicit StyleIconEngine(std::shared_ptr<StyleIconRequest> request) : request_(std::move(request)) {}

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return request_->Real().pixmap(size, 1.0, mode, state);
    }
    // The icon asks for its size times the scale; dividing gives that size
    // back, and the style's icon multiplies it again.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        if (!(scale > 1.0)) return pixmap(size, mode, state);
        const QSize asked(qRound(size.width() / scale), qRound(size.height() / scale));
        return request_->Real().pixmap(asked, scale, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return pixmap(size, mode, state).size();
    }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : qApp->devicePixelRatio();
        painter->drawPixmap(rect, scaledPixmap(rect.size() * ratio, mode, state, ratio));
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return request_->Real().availableSizes(mode, state);
    }
    // A button holding the icon counts as having one before it is read, as it
    // does with the style's own.
    bool isNull() override { return request_->real ? request_->real->isNull() : false; }
    QString key() const override { return QStringLiteral("StyleIconEngine"); }
    QIconEngine* clone() const override { return new StyleIconEngine(request_); }

private:
    std::shared_ptr<StyleIconRequest> request_;
};

// Fusion's group box frame: its image's 6-pixel border stretched around the
// box below the title line.
constexpr int kFusionGroupBoxTopMargin = 3;

} // namespace

LazyPictureStyle::LazyPictureStyle(QStyle* base)
    : QProxyStyle(base), fusion_(qstrcmp(baseStyle()->metaObject()->className(), "QFusionStyle") == 0) {
    setObjectName(baseStyle()->objectName());
}

QIcon LazyPictureStyle::standardIcon(StandardPixmap pixmap, const QStyleOption* option, const QWidget* widget) const {
    switch (pixmap) {
    case SP_ToolBarHorizontalExtensionButton:
    case SP_ToolBarVerticalExtensionButton: {
        auto request = std::make_shared<StyleIconRequest>();
        request->style = baseStyle();
        request->which = pixmap;
        if (option) request->option = *option;
        request->widget = widget;
        return QIcon(new StyleIconEngine(std::move(request)));
    }
    default:
        return QProxyStyle::standardIcon(pixmap, option, widget);
    }
}

void LazyPictureStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                     const QWidget* widget) const {
    if (element == PE_FrameGroupBox && fusion_) {
        DrawFusionGroupBoxFrame(option, painter, widget);
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void LazyPictureStyle::DrawFusionGroupBoxFrame(const QStyleOption* option, QPainter* painter,
                                               const QWidget* widget) const {
    if (groupBoxFrame_.isNull()) groupBoxFrame_ = QPixmap::fromImage(kFusionGroupBoxImage[0].Image());
    // Below the title line, unless the box has neither title nor check box.
    int top = kFusionGroupBoxTopMargin;
    const auto* box = qobject_cast<const QGroupBox*>(widget);
    if (!box || box->isCheckable() || !box->title().isEmpty())
        top += qMax(pixelMetric(PM_ExclusiveIndicatorHeight), option->fontMetrics.height());
    qDrawBorderPixmap(painter, option->rect.adjusted(0, top, 0, 0), QMargins(6, 6, 6, 6), groupBoxFrame_);
}

void UseLazyPictureStyle() {
    QStyle* current = QApplication::style();
    if (!current || dynamic_cast<LazyPictureStyle*>(current)) return;
    QApplication::setStyle(new LazyPictureStyle(current));
}
