#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QIcon>
#include <QImage>
#include <QMenuBar>
#include <QPainter>
#include <QProcess>
#include <QRadioButton>
#include <QStyleFactory>
#include <QStyleOption>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

#include "platform/gui/LazyPictureStyle.h"

namespace {

QImage Pixels(const QPixmap& pixmap) { return pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied); }

// A style of Qt's by name, and the same style wrapped.
struct Styles {
    explicit Styles(const char* name)
        : plain(QStyleFactory::create(QString::fromLatin1(name))),
          lazy(std::make_unique<LazyPictureStyle>(QStyleFactory::create(QString::fromLatin1(name)))) {}
    std::unique_ptr<QStyle> plain;
    std::unique_ptr<LazyPictureStyle> lazy;
};

const char* const kStyles[] = {"Fusion", "Windows"};

// The extension buttons' arrows, asked of the icon itself, are the style's
// own, in both directions and at every size.
TEST(LazyPictureStyle, ExtensionArrowsAreTheStylesOwn) {
    for (const char* name : kStyles) {
        Styles s(name);
        ASSERT_TRUE(s.plain) << name;
        for (const auto which : {QStyle::SP_ToolBarHorizontalExtensionButton, QStyle::SP_ToolBarVerticalExtensionButton}) {
            for (const auto direction : {Qt::LeftToRight, Qt::RightToLeft}) {
                QStyleOption option;
                option.direction = direction;
                const QIcon theirs = s.plain->standardIcon(which, &option);
                const QIcon mine = s.lazy->standardIcon(which, &option);
                ASSERT_FALSE(theirs.isNull()) << name;
                EXPECT_FALSE(mine.isNull());
                EXPECT_EQ(mine.availableSizes(), theirs.availableSizes()) << name;
                for (const int size : {5, 8, 10, 15, 16, 20, 32, 48}) {
                    const QPixmap a = mine.pixmap(size);
                    const QPixmap b = theirs.pixmap(size);
                    ASSERT_FALSE(b.isNull());
                    EXPECT_TRUE(Pixels(a) == Pixels(b)) << name << " arrow " << which << " direction " << direction
                                                        << " at " << size;
                    EXPECT_EQ(a.devicePixelRatio(), b.devicePixelRatio());
                    for (const QSize box : {QSize(size, size), QSize(size, size / 2 + 1), QSize(2 * size, size)})
                        EXPECT_EQ(mine.actualSize(box), theirs.actualSize(box)) << name << " " << size;
                }
            }
        }
    }
}

// Buttons holding the arrow, and a menu bar too narrow for its menus (so that
// its extension button shows), look the same under the wrapped style as under
// the plain one.
TEST(LazyPictureStyle, ButtonsWithTheArrowDrawAsInThePlainStyle) {
    const QString before = QApplication::style()->objectName();
    for (const char* name : kStyles) {
        Styles s(name);
        for (const auto which : {QStyle::SP_ToolBarHorizontalExtensionButton, QStyle::SP_ToolBarVerticalExtensionButton}) {
            for (const QSize size : {QSize(14, 14), QSize(24, 22), QSize(40, 30)}) {
                QImage drawn[2];
                for (int i = 0; i < 2; ++i) {
                    QStyle* style = i == 0 ? s.plain.get() : static_cast<QStyle*>(s.lazy.get());
                    QToolButton button;
                    button.setStyle(style);
                    button.setAutoRaise(true);
                    button.setIcon(style->standardIcon(which, nullptr, &button));
                    button.resize(size);
                    drawn[i] = button.grab().toImage();
                }
                EXPECT_TRUE(drawn[0] == drawn[1]) << name << " button " << which << " " << size.width() << "x"
                                                  << size.height();
            }
        }
        QImage bars[2];
        for (int i = 0; i < 2; ++i) {
            QApplication::setStyle(QStyleFactory::create(QString::fromLatin1(name)));
            if (i == 1) UseLazyPictureStyle();
            QMenuBar bar;
            for (const char* menu : {"&File", "&About", "&Help", "&Window", "&Tools"}) bar.addMenu(QString::fromLatin1(menu));
            bar.resize(90, bar.sizeHint().height());
            bar.show();
            bars[i] = bar.grab().toImage();
            const auto* extension = bar.findChild<QToolButton*>(QStringLiteral("qt_menubar_ext_button"));
            ASSERT_NE(extension, nullptr);
            EXPECT_TRUE(extension->isVisible()) << "the bar is too narrow for its menus";
        }
        EXPECT_TRUE(bars[0] == bars[1]) << name << " menu bar";
    }
    // The rest of this program's tests run under the style they had.
    QApplication::setStyle(QStyleFactory::create(before));
}

// A style that draws a tool button's icon as the icon paints itself, as some
// desktop styles do, into the whole button.
class PaintingStyle : public QProxyStyle {
public:
    PaintingStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override {
        const auto* button = qstyleoption_cast<const QStyleOptionToolButton*>(option);
        if (control != CC_ToolButton || !button) return QProxyStyle::drawComplexControl(control, option, painter, widget);
        painter->fillRect(option->rect, Qt::white);
        button->icon.paint(painter, option->rect.adjusted(1, 2, -3, -1));
    }
};

// Under such a style too the button shows the style's own icon.
TEST(LazyPictureStyle, ButtonsShowTheStylesOwnIconHowEverItIsDrawn) {
    PaintingStyle plain;
    LazyPictureStyle lazy(new PaintingStyle);
    for (const QSize size : {QSize(14, 14), QSize(24, 22), QSize(40, 30), QSize(9, 31)}) {
        QImage drawn[2];
        for (int i = 0; i < 2; ++i) {
            QStyle* style = i == 0 ? static_cast<QStyle*>(&plain) : &lazy;
            QToolButton button;
            button.setStyle(style);
            button.setIcon(style->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton, nullptr, &button));
            button.resize(size);
            drawn[i] = button.grab().toImage();
        }
        EXPECT_TRUE(drawn[0] == drawn[1]) << size.width() << "x" << size.height();
    }
}

// A menu bar made under the wrapped style holds an arrow that draws like the
// plain style's, also once the style that made it is gone.
TEST(LazyPictureStyle, ArrowsOutliveTheirStyle) {
    QIcon arrow;
    {
        Styles s("Fusion");
        const QIcon theirs = s.plain->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton);
        QMenuBar bar;
        arrow = s.lazy->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton, nullptr, &bar);
        EXPECT_TRUE(Pixels(arrow.pixmap(16)) == Pixels(theirs.pixmap(16)));
    }
    // Read once, it is kept; nothing points at the deleted style or bar.
    EXPECT_FALSE(arrow.pixmap(16).isNull());
    QIcon unread;
    {
        Styles s("Fusion");
        unread = s.lazy->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton);
    }
    const QIcon applications = QApplication::style()->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton);
    EXPECT_TRUE(Pixels(unread.pixmap(16)) == Pixels(applications.pixmap(16)))
        << "an icon whose style is gone draws the application style's arrow";
}

// Group boxes: with and without a title, with a check box, flat, and one so
// small that the frame's corners overlap, drawn by the plain style and by the
// wrapped one.
TEST(LazyPictureStyle, GroupBoxesDrawAsInThePlainStyle) {
    struct Box {
        QString title;
        bool checkable, flat;
        QSize size;
    };
    const Box boxes[] = {{QStringLiteral("Terminator"), false, false, {181, 41}},
                         {QString(), false, false, {120, 60}},
                         {QString(), true, false, {120, 60}},
                         {QStringLiteral("Checked"), true, false, {150, 80}},
                         {QStringLiteral("Flat"), false, true, {150, 50}},
                         {QStringLiteral("T"), false, false, {9, 7}}};
    for (const char* name : kStyles) {
        Styles s(name);
        for (const Box& b : boxes) {
            QImage drawn[2];
            for (int i = 0; i < 2; ++i) {
                QGroupBox box(b.title);
                box.setStyle(i == 0 ? s.plain.get() : static_cast<QStyle*>(s.lazy.get()));
                box.setCheckable(b.checkable);
                box.setFlat(b.flat);
                auto* layout = new QVBoxLayout(&box);
                layout->addWidget(new QRadioButton(QStringLiteral("CR LF"), &box));
                box.resize(b.size);
                drawn[i] = box.grab().toImage();
            }
            ASSERT_FALSE(drawn[0].isNull());
            EXPECT_TRUE(drawn[0] == drawn[1]) << name << " box \"" << b.title.toStdString() << "\" "
                                              << b.size.width() << "x" << b.size.height();
        }
    }
}

TEST(LazyPictureStyle, WrapsTheApplicationsStyleOnce) {
    QStyle* before = QApplication::style();
    const QString key = before->objectName();
    UseLazyPictureStyle();
    auto* wrapped = dynamic_cast<LazyPictureStyle*>(QApplication::style());
    ASSERT_NE(wrapped, nullptr);
    EXPECT_EQ(wrapped->baseStyle(), before) << "the same style object goes on under the wrapper";
    EXPECT_EQ(wrapped->objectName(), key);
    UseLazyPictureStyle();
    EXPECT_EQ(QApplication::style(), wrapped) << "a second call wraps nothing more";
    // The rest of this program's tests run under the style they had.
    QApplication::setStyle(QStyleFactory::create(key));
}

// The real window, started as the program starts it and drawn whole, loads
// none of Qt's image plugins; without the wrapper the same start loads them.
TEST(LazyPictureStyle, TheWindowShowsWithoutImagePlugins) {
    auto run = [](const QStringList& args) {
        QProcess p;
        p.start(QStringLiteral(ORVIX_PICTURE_CHECK), args);
        EXPECT_TRUE(p.waitForFinished(120000)) << "the check did not end";
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        const QByteArray out = p.readAllStandardOutput();
        const qsizetype at = out.indexOf("image plugins: ");
        EXPECT_GE(at, 0) << out.toStdString();
        return at < 0 ? -1 : out.mid(at + 15).trimmed().toInt();
    };
    const int plain = run({QStringLiteral("--plain")});
    if (plain == 0) GTEST_SKIP() << "no image plugins are installed: nothing to tell apart";
    EXPECT_GT(plain, 0);
    EXPECT_EQ(run({}), 0);
}

} // namespace
