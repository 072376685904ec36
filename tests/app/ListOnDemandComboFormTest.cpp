// A box that builds its drop-down list only when it opens is sized as Qt's
// own box is after every font change, and opens its list in the box's font,
// the list looking exactly like that of Qt's box.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QImage>
#include <QLineEdit>
#include <QWidget>
#include <functional>
#include <vector>

#include "app/ListOnDemandCombo.h"
#include "support/WaitFor.h"

namespace {

// Counts the font changes a widget is told of.
class FontChanges : public QObject {
public:
    explicit FontChanges(QWidget* w) { w->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::FontChange) ++count;
        return false;
    }
};

bool HasList(const QComboBox& box) { return !box.findChildren<QAbstractItemView*>().isEmpty(); }

QImage OpenList(QComboBox& box) {
    box.showPopup();
    EXPECT_TRUE(WaitFor([&] { return box.view()->isVisible(); }));
    auto* frame = qobject_cast<QFrame*>(box.view()->parentWidget());
    const QImage shot = frame ? frame->grab().toImage() : QImage();
    box.hidePopup();
    return shot;
}

// What happens to a box, step by step.
enum class Step { AskSize, SameFontAgain, BigFont, BoldFont };

TEST(ListOnDemandCombo, IsSizedAndOpensAsQtsOwnAfterEveryFontChange) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool listBefore;  // whether the list exists before it is opened
    };
    const Case cases[] = {
        {"another font before any size is asked", {Step::BigFont, Step::AskSize}, false},
        {"the same font set again once sized", {Step::AskSize, Step::SameFontAgain, Step::AskSize}, false},
        {"another font once sized", {Step::AskSize, Step::BigFont, Step::AskSize}, true},
        {"the same font, then another", {Step::AskSize, Step::SameFontAgain, Step::BoldFont, Step::AskSize}, true},
        {"another font unsized, then the same again", {Step::BigFont, Step::AskSize, Step::SameFontAgain}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.resize(400, 300);
        ListOnDemandCombo box(&window);
        box.setLineEdit(new QLineEdit(&box));
        QComboBox usual(&window);
        usual.setEditable(true);
        for (QComboBox* b : {static_cast<QComboBox*>(&box), &usual}) {
            b->addItems({QStringLiteral("Alpha.example"), QStringLiteral("a rather longer item, beta.example")});
            b->setGeometry(10, b == &usual ? 60 : 10, 300, 24);
        }
        window.show();
        FontChanges boxChanges(&box);

        for (Step step : c.steps) {
            const int changesBefore = boxChanges.count;
            for (QComboBox* b : {static_cast<QComboBox*>(&box), &usual}) {
                QFont f = b->font();
                switch (step) {
                case Step::AskSize:
                    break;
                case Step::SameFontAgain: {
                    // Equal, but with one more attribute set: Qt tells the box
                    // of a change all the same.
                    QFont g(f);
                    g.setKerning(f.kerning());
                    EXPECT_EQ(g, f);
                    b->setFont(g);
                    break;
                }
                case Step::BigFont:
                    f.setPointSize(f.pointSize() * 2 + 3);
                    b->setFont(f);
                    break;
                case Step::BoldFont:
                    f.setBold(!f.bold());
                    b->setFont(f);
                    break;
                }
            }
            EXPECT_EQ(boxChanges.count > changesBefore, step != Step::AskSize);
            EXPECT_EQ(box.font(), usual.font());
            EXPECT_EQ(box.sizeHint(), usual.sizeHint());
        }
        EXPECT_EQ(HasList(box), c.listBefore);

        const QImage shot = OpenList(box), usualShot = OpenList(usual);
        EXPECT_EQ(box.view()->font(), usual.view()->font());
        EXPECT_EQ(box.view()->font(), box.font());
        EXPECT_FALSE(shot.isNull());
        EXPECT_EQ(shot, usualShot);
        // Once built, the list follows the box's font as Qt's does.
        QFont smaller = box.font();
        smaller.setPointSize(std::max(6, smaller.pointSize() - 2));
        box.setFont(smaller);
        usual.setFont(smaller);
        EXPECT_EQ(box.sizeHint(), usual.sizeHint());
        EXPECT_EQ(OpenList(box), OpenList(usual));
    }
}

} // namespace
