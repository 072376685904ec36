// When a reader counts as stalled: it has lines waiting and has taken
// nothing for the stall time. The clock must start when it was last given
// something after having taken everything, so a quiet room never makes a
// client look stalled the moment a line arrives for it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "server/OutputQueue.h"

namespace {

constexpr qint64 kStallMs = 60000;

struct Step {
    char what;  // 'p' a line pushed, 'w' the socket took bytes, 'c' cleared
    qint64 at;
};

struct Case {
    std::string name;
    std::vector<Step> steps;
    qint64 now;
    bool stalled;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Stall : public testing::TestWithParam<Case> {};

TEST_P(Stall, CountsFromWhenTheClientLastTookOrWasFirstGivenSomething) {
    const Case& c = GetParam();
    OutputBudget budget;
    budget.SetLimit(1 << 20);
    auto sender = std::make_shared<SenderAccount>();
    Outlet outlet;
    for (const Step& step : c.steps) {
        if (step.what == 'p') outlet.Push(NewRelayed("(127.0.0.1)<Ann>hi", sender, 1, budget), budget, step.at);
        if (step.what == 'w') outlet.Written(0, budget, step.at);
        if (step.what == 'c') outlet.Clear(budget);
    }
    EXPECT_EQ(outlet.Stalled(c.now, kStallMs), c.stalled);
    outlet.Clear(budget);
    EXPECT_EQ(budget.Used(), 0);
    EXPECT_EQ(sender->outstanding, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Outlet, Stall,
    testing::Values(
        Case{"NothingWaiting", {}, 1000000, false},
        Case{"JustGivenALine", {{'p', 500000}}, 500001, false},
        Case{"GivenALineAfterALongQuiet", {{'p', 1000}, {'w', 2000}, {'c', 0}, {'p', 500000}}, 500100, false},
        Case{"TookNothingForTheWholeWhile", {{'p', 1000}}, 61000, true},
        Case{"MoreLinesDoNotRestartTheClock", {{'p', 1000}, {'p', 30000}}, 61000, true},
        Case{"TakingSomethingRestartsIt", {{'p', 1000}, {'w', 50000}}, 100000, false},
        Case{"ThenNothingMoreForTheStallTime", {{'p', 1000}, {'w', 50000}}, 110000, true},
        Case{"ClearedOutletIsNotStalled", {{'p', 1000}, {'c', 0}}, 1000000, false}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

} // namespace
