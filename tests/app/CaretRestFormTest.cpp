// The caret rests, steady, after a spell without input, and blinks again at
// the next key, click or focus change.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <functional>
#include <utility>

#include "app/CaretRest.h"
#include "support/WaitFor.h"

namespace {

// Checks CaretRest through QApplication's cursor flash time, where 1000 is a blinking caret and 0
// a steady one. That setting belongs to the whole application, so the fixture sets a known value
// before each test and puts the old one back afterwards. One test sends input events and reads the
// state straight after each; the other starts from a steady caret and expects no change.
class CaretRestTest : public ::testing::Test {
protected:
    void SetUp() override { QApplication::setCursorFlashTime(1000); }
    void TearDown() override { QApplication::setCursorFlashTime(flashTime_); }
    // Read while the fixture is constructed, before SetUp overwrites the setting.
    const int flashTime_ = QApplication::cursorFlashTime();
};

TEST_F(CaretRestTest, RestsAfterASpellWithoutInputAndWakesAtTheNext) {
    QLineEdit edit;
    const std::pair<const char*, std::function<void()>> inputs[] = {
        {"a key",
         [&] {
             QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
             QCoreApplication::sendEvent(&edit, &key);
         }},
        {"a click",
         [&] {
             QMouseEvent click(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                               Qt::NoModifier);
             QCoreApplication::sendEvent(&edit, &click);
         }},
        {"the focus",
         [&] {
             QFocusEvent focus(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
             QCoreApplication::sendEvent(&edit, &focus);
         }},
    };
    {
        CaretRest rest(nullptr, 50);
        for (const auto& [name, input] : inputs) {
            ASSERT_TRUE(WaitFor([&] { return rest.Resting(); })) << name;
            EXPECT_EQ(QApplication::cursorFlashTime(), 0) << name;
            // sendEvent delivers the event before it returns, so the caret must be awake by the
            // next line, without a wait.
            input();
            EXPECT_FALSE(rest.Resting()) << name;
            EXPECT_EQ(QApplication::cursorFlashTime(), 1000) << name;
        }
        // Resting again puts the flash time at 0, so the 1000 expected after the block has to come
        // from the end of rest.
        ASSERT_TRUE(WaitFor([&] { return rest.Resting(); }));
    }
    EXPECT_EQ(QApplication::cursorFlashTime(), 1000);  // as it was, once it is gone
}

// Where the desktop keeps the caret steady, nothing is changed.
TEST_F(CaretRestTest, ASteadyCaretStaysSteady) {
    QApplication::setCursorFlashTime(0);
    CaretRest rest(nullptr, 20);
    bool over = false;  // ten rest periods later
    QTimer::singleShot(200, [&] { over = true; });
    ASSERT_TRUE(WaitFor([&] { return over; }));
    EXPECT_FALSE(rest.Resting());
    EXPECT_EQ(QApplication::cursorFlashTime(), 0);
}

} // namespace
