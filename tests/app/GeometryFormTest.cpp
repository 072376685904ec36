// The windows fitted to the font and style they get: at each style, palette
// and display font, every control shows its text whole and no two visible
// controls of one panel cover each other, at the windows' smallest size and
// wider. QT_SCALE_FACTOR=2 runs the same cases at twice the pixels (a run of
// its own, since the factor is read when the application starts).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QStyleOptionGroupBox>
#include <QTextEdit>
#include <memory>

#include "app/AboutBox.h"
#include "app/AnchorLayout.h"
#include "app/ChatDisplay.h"
#include "app/FormScale.h"
#include "app/HelpFrm.h"
#include "app/RadioGroup.h"
#include "support/FormFixture.h"
#include "support/WaitFor.h"

namespace {

QString Name(const QWidget* w) {
    if (!w->objectName().isEmpty()) return w->objectName();
    if (const auto* b = qobject_cast<const QAbstractButton*>(w)) return b->text();
    if (const auto* l = qobject_cast<const QLabel*>(w)) return l->text();
    return QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') + w->toolTip();
}

// The text a control shows and the room it gives that text, measured with
// the control's own style and font.
struct Room {
    QSize text;   // the text's width and height; a width of 0 is not checked
    QRect room;   // where the control lets its text go, in its own coordinates
};

std::vector<Room> RoomsOf(QWidget* w) {
    const QFontMetrics fm(w->font());
    QStyle* style = w->style();
    std::vector<Room> out;
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        QStyleOptionButton opt;
        opt.initFrom(b);
        opt.text = b->text();
        QStyle::SubElement contents = QStyle::SE_PushButtonContents;
        if (qobject_cast<QCheckBox*>(b)) contents = QStyle::SE_CheckBoxContents;
        if (qobject_cast<QRadioButton*>(b)) contents = QStyle::SE_RadioButtonContents;
        if (auto* p = qobject_cast<QPushButton*>(b); p && (p->autoDefault() || p->isDefault()))
            opt.features |= QStyleOptionButton::AutoDefaultButton;
        out.push_back({fm.size(Qt::TextShowMnemonic, b->text()), style->subElementRect(contents, &opt, b)});
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
        const QRect room = l->contentsRect();
        if (l->wordWrap() && !l->text().isEmpty())
            out.push_back({fm.boundingRect(QRect(0, 0, room.width(), 100000), Qt::TextWordWrap, l->text()).size(), room});
        else if (!l->text().isEmpty())
            out.push_back({fm.size(Qt::TextShowMnemonic, l->text()), room});
    } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
        QStyleOptionFrame opt;
        opt.initFrom(e);
        opt.lineWidth = e->hasFrame() ? style->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, e) : 0;
        const QRect r = style->subElementRect(QStyle::SE_LineEditContents, &opt, e);
        out.push_back({{0, fm.height()}, r});
    } else if (auto* c = qobject_cast<QComboBox*>(w)) {
        QStyleOptionComboBox opt;
        opt.initFrom(c);
        opt.editable = c->isEditable();
        opt.frame = c->hasFrame();
        opt.subControls = QStyle::SC_All;
        out.push_back({{0, fm.height()}, style->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c)});
        // The drop-down arrow is there and inside the box.
        const QRect arrow = style->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxArrow, c);
        out.push_back({{arrow.isEmpty() ? 1 : 0, 1}, arrow.isEmpty() ? QRect() : arrow});
    } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
        QStyleOptionGroupBox opt;
        opt.initFrom(g);
        opt.text = g->title();
        opt.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
        opt.textAlignment = g->alignment();
        out.push_back({fm.size(Qt::TextShowMnemonic, g->title()),
                       style->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g)});
    }
    return out;
}

void ExpectTextFits(QWidget* w) {
    SCOPED_TRACE(Name(w).toStdString());
    for (const Room& r : RoomsOf(w)) {
        EXPECT_FALSE(r.room.isEmpty());
        EXPECT_TRUE(w->rect().contains(r.room)) << "room outside the control";
        if (r.text.width() > 0) {
            EXPECT_LE(r.text.width(), r.room.width()) << "text cut across";
        }
        EXPECT_LE(r.text.height(), r.room.height()) << "text cut in height";
    }
}

// Every visible child of the panel is whole inside it, shows its text, and
// covers no other.
void ExpectPanelFits(QWidget* panel, int depth = 0) {
    SCOPED_TRACE(Name(panel).toStdString());
    QList<QWidget*> shown;
    for (QObject* o : panel->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w || !w->isVisible() || w->isWindow()) continue;
        // The parts a widget is built of (a combo box's editor, a text box's
        // scroll bars) are that widget's own business.
        if (qobject_cast<QComboBox*>(panel) || qobject_cast<QAbstractScrollArea*>(panel)) continue;
        shown.append(w);
    }
    for (QWidget* w : shown) {
        EXPECT_TRUE(panel->rect().contains(w->geometry()))
            << Name(w).toStdString() << " sticks out of its panel";
        ExpectTextFits(w);
        if (depth < 3) ExpectPanelFits(w, depth + 1);
    }
    for (qsizetype i = 0; i < shown.size(); ++i)
        for (qsizetype j = i + 1; j < shown.size(); ++j)
            EXPECT_FALSE(shown[i]->geometry().intersects(shown[j]->geometry()))
                << Name(shown[i]).toStdString() << " and " << Name(shown[j]).toStdString() << " overlap";
}

struct Look {
    const char* name;
    const char* style;  // nullptr: the platform's default
    bool dark;
};

QPalette DarkPalette() {
    QPalette p;
    p.setColor(QPalette::Window, QColor(45, 45, 45));
    p.setColor(QPalette::WindowText, Qt::white);
    p.setColor(QPalette::Base, QColor(30, 30, 30));
    p.setColor(QPalette::AlternateBase, QColor(45, 45, 45));
    p.setColor(QPalette::Text, Qt::white);
    p.setColor(QPalette::Button, QColor(53, 53, 53));
    p.setColor(QPalette::ButtonText, Qt::white);
    p.setColor(QPalette::Highlight, QColor(42, 130, 218));
    p.setColor(QPalette::HighlightedText, Qt::black);
    return p;
}

// Puts the application in a look for the length of a test.
class InLook {
public:
    explicit InLook(const Look& look) : style_(QApplication::style()->name()) {
        if (look.style) QApplication::setStyle(QStyleFactory::create(QString::fromLatin1(look.style)));
        QApplication::setPalette(look.dark ? DarkPalette() : QApplication::style()->standardPalette());
    }
    ~InLook() {
        QApplication::setStyle(QStyleFactory::create(style_));
        QApplication::setPalette(QApplication::style()->standardPalette());
    }

private:
    QString style_;
};

const Look kLooks[] = {{"default", nullptr, false}, {"Fusion", "Fusion", false}, {"Windows", "Windows", false},
                       {"dark", "Fusion", true}};

class Fitted : public ::testing::TestWithParam<std::tuple<Look, int>> {};

void Settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

TEST_P(Fitted, MainWindowControlsShowTheirTextAndNeverOverlap) {
    const auto& [look, points] = GetParam();
    InLook in(look);
    FormHarness h;
    TClientForm& f = h.Start();
    QFont chosen = f.DisplayMemo->font();
    chosen.setPointSize(points);
    h.dialogs.fontAnswer = std::make_unique<QFont>(chosen);
    f.SetFont1->trigger();
    ASSERT_EQ(f.DisplayMemo->font().pointSize(), points);
    ASSERT_EQ(f.SendCmb->font().pointSize(), points);
    f.DisconnectButton->setEnabled(true);  // both states of the pair are seen
    f.ReconnectLbl->setText(QStringLiteral("880"));
    Settle();

    // The window's smallest size is its starting size, the scaled design.
    const QSize smallest = f.minimumSize();
    EXPECT_EQ(f.size(), smallest);
    const double scale = FormScale::For(f.font()).x;
    EXPECT_GE(f.frameGeometry().width(), static_cast<int>(498 * scale));
    for (const QSize& size : {QSize(1, 1), smallest + QSize(1, 0), smallest + QSize(160, 40)}) {
        SCOPED_TRACE(testing::Message() << "asked " << size.width() << "x" << size.height());
        f.resize(size);
        ASSERT_TRUE(WaitFor([&] { return f.Panel1->width() == f.width() && f.Panel2->width() == f.width(); }));
        Settle();
        EXPECT_GE(f.width(), smallest.width());
        ExpectPanelFits(f.Panel1);
        ExpectPanelFits(f.Panel2);
        // The send box is as tall as its font needs.
        EXPECT_GE(f.SendCmb->height(), f.SendCmb->sizeHint().height());
        // The counter stays beside its box.
        EXPECT_EQ(f.ReconnectLbl->geometry().center().y(), f.ReconnectChk->geometry().center().y());
        EXPECT_LE(f.ReconnectChk->geometry().right(), f.ReconnectLbl->x());
        EXPECT_LT(f.ReconnectLbl->x() - f.ReconnectChk->geometry().right(), f.fontMetrics().averageCharWidth() * 2);
        // The panels, the display and the status bar lie under each other.
        EXPECT_EQ(f.DisplayMemo->mapTo(&f, QPoint()).y(), f.Panel1->mapTo(&f, QPoint()).y() + f.Panel1->height());
        EXPECT_GT(f.DisplayMemo->height(), 0);
        EXPECT_GE(f.Sbar->height(), f.Sbar->fontMetrics().height());
    }
    EXPECT_TRUE(h.dialogs.standardErrors.isEmpty());
}

TEST_P(Fitted, AboutBoxAndHelpWindowShowTheirTextAndNeverOverlap) {
    const auto& [look, points] = GetParam();
    InLook in(look);
    FormHarness h;
    QFont font = QApplication::font();
    font.setPointSize(points);
    TAboutBox about(h.Env());
    THelpFrm help(h.Env());
    // The boxes follow the desktop's font too.
    for (QDialog* d : {static_cast<QDialog*>(&about), static_cast<QDialog*>(&help)}) {
        SCOPED_TRACE(d->windowTitle().toStdString());
        d->setFont(font);
        d->show();
        ASSERT_TRUE(WaitFor([&] { return d->isVisible(); }));
        Settle();
        EXPECT_EQ(d->minimumSize(), d->maximumSize());  // not resizable
        EXPECT_GE(d->width(), points <= 8 ? 298 : static_cast<int>(298 * FormScale::For(font).x));
        ExpectPanelFits(d);
        d->hide();
    }
}

INSTANTIATE_TEST_SUITE_P(LooksAndFonts, Fitted, ::testing::Combine(::testing::ValuesIn(kLooks), ::testing::Values(8, 11, 14)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::to_string(std::get<1>(info.param)) + "pt";
                         });

// A caption that changes while the program runs is fitted anew, and so is
// the same caption in another font: the fit never works from an older
// measure.
TEST(Fit, ButtonsFollowTheirCaptionAndFont) {
    QWidget panel;
    auto* layout = new AnchorLayout(&panel, QSize(300, 60));
    auto* button = new QPushButton(QStringLiteral("OK"), &panel);
    layout->Place(button, {8, 8, 41, 17});
    auto* check = new QCheckBox(QStringLiteral("On"), &panel);
    layout->Place(check, {8, 32, 41, 17});
    panel.show();
    ASSERT_TRUE(WaitFor([&] { return panel.isVisible(); }));
    Settle();
    const int buttonWidth = button->width(), checkWidth = check->width();

    button->setText(QStringLiteral("A caption far longer than the design's"));
    check->setText(QStringLiteral("A check box caption far longer too"));
    ASSERT_TRUE(WaitFor([&] { return button->width() > buttonWidth && check->width() > checkWidth; }));
    ExpectPanelFits(&panel);

    button->setText(QStringLiteral("OK"));
    check->setText(QStringLiteral("On"));
    EXPECT_TRUE(WaitFor([&] { return button->width() == buttonWidth && check->width() == checkWidth; }));

    // The panel keeps its font, and with it its scale: only the two captions
    // grow.
    QFont big = panel.font();
    big.setPointSize(big.pointSize() * 4);
    button->setFont(big);
    check->setFont(big);
    EXPECT_TRUE(WaitFor([&] { return button->width() > buttonWidth && check->width() > checkWidth; }));
    ExpectPanelFits(&panel);
}

// Every panel asks for its scale; the answer follows the font and the
// resolution it is measured at, whatever was asked before.
TEST(Scale, FollowsTheFontAndTheResolution) {
    QFont small = QApplication::font();
    small.setPointSize(8);
    QFont big = small;
    big.setPointSize(20);
    QImage twice(1, 1, QImage::Format_ARGB32);
    twice.setDotsPerMeterX(qRound(QFontMetricsF(small).fontDpi() * 2 / 0.0254));
    twice.setDotsPerMeterY(twice.dotsPerMeterX());
    const QFont sharper(small, &twice);  // the same font on a screen of twice the resolution
    ASSERT_EQ(sharper, small);

    const FormScale first = FormScale::For(small);
    const FormScale larger = FormScale::For(big);
    const FormScale again = FormScale::For(small);
    const FormScale denser = FormScale::For(sharper);
    EXPECT_GT(larger.x, first.x);
    EXPECT_GT(larger.y, first.y);
    EXPECT_EQ(again.x, first.x);
    EXPECT_EQ(again.y, first.y);
    EXPECT_GT(denser.x, first.x);
    EXPECT_GT(denser.y, first.y);
    EXPECT_EQ(FormScale::For(small).x, first.x);
}

} // namespace
