#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QImage>
#include <QLabel>
#include <QWidget>

#include "app/ClockLabel.h"

namespace {

// A clock label beside a plain label of the same size, font and colours.
class ClockBeside : public ::testing::Test {
protected:
    void SetUp() override {
        panel.resize(300, 80);
        clock = new ClockLabel(QStringLiteral("Zulu"), QStringLiteral("z"), &panel);
        plain = new QLabel(&panel);
        plain->setTextFormat(Qt::PlainText);
        plain->setAutoFillBackground(true);
        plain->setFixedSize(clock->size());
        plain->move(0, 40);
        panel.show();
    }

    void SetBoth(const QString& caption) {
        clock->setText(caption);
        plain->setText(caption);
    }

    // What each label paints, as the window would show it.
    void ExpectSamePicture(const QString& caption) {
        SetBoth(caption);
        const QImage mine = clock->grab().toImage();
        const QImage theirs = plain->grab().toImage();
        EXPECT_TRUE(mine == theirs) << "\"" << caption.toStdString() << "\" looks different";
    }

    QWidget panel;
    ClockLabel* clock = nullptr;
    QLabel* plain = nullptr;
};

// Times of day are drawn from the laid-out glyphs, any other caption as a
// label draws it; either way the picture is the plain label's, pixel for
// pixel, for every digit in every place, also after a change of font.
TEST_F(ClockBeside, PaintsWhatAPlainLabelPaints) {
    struct Case {
        const char* caption;
        bool fromGlyphs;
    };
    const Case cases[] = {
        {"00:00:00z", true}, {"01:23:45z", true}, {"67:89:10z", true}, {"23:59:59z", true}, {"98:76:54", true},
        {"12:00:00", true},  {"11:11:11", true},  {"Zulu", false},     {"Local", false},   {"12:34", true},
        {"1", true},         {"12.34.56", false}, {"", false},
    };
    for (const QFont& font : {QApplication::font(), QFont(QApplication::font().family(), 17, QFont::Bold)}) {
        clock->setFont(font);
        plain->setFont(font);
        plain->setFixedSize(clock->size());
        for (const Case& c : cases) {
            ExpectSamePicture(QString::fromLatin1(c.caption));
            EXPECT_EQ(clock->DrawsFromGlyphs(), c.fromGlyphs) << c.caption << " in " << font.toString().toStdString();
        }
    }
}

// A disabled clock is drawn by the label itself, in its disabled colours.
TEST_F(ClockBeside, DisabledClockIsDrawnAsALabel) {
    clock->setEnabled(false);
    plain->setEnabled(false);
    ExpectSamePicture(QStringLiteral("12:34:56z"));
    EXPECT_FALSE(clock->DrawsFromGlyphs());
    clock->setEnabled(true);
    plain->setEnabled(true);
    ExpectSamePicture(QStringLiteral("12:34:56z"));
    EXPECT_TRUE(clock->DrawsFromGlyphs());
}

} // namespace
