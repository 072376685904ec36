// bench_display: what a batch of received lines costs the chat display,
// against what the last 151 of them alone cost. A drain of any length should
// cost about the same on screen, since only what is still shown is laid out.
//
//   bench_display [--lines N] [--runs R]
//
// For each of word wrap off and on, the display is shown (offscreen when no
// display is set) and fed N lines between BeginBatch and EndBatch, then a
// paint is forced; the same is done with 151 lines. Printed: the median time
// of R runs for each, and their ratio. Also printed for reference: N lines
// added one by one without a batch (capped at 20000, it grows with N).
#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/ChatDisplay.h"

namespace {

QString LineText(int i) {
    // Mostly short chat lines, every seventh long enough to wrap.
    if (i % 7 == 0)
        return QStringLiteral("<user%1> a longer line that talks about the weather, the news and the latest build, %2")
            .arg(i % 13)
            .arg(i);
    return QStringLiteral("<user%1> line %2").arg(i % 13).arg(i);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Milliseconds to add n lines (batched or not) and paint the result.
double Feed(bool wrap, int n, bool batched) {
    QStringList texts;
    texts.reserve(n);
    for (int i = 0; i < n; ++i) texts.append(LineText(i));
    ChatDisplay d;
    d.resize(480, 200);
    d.SetWordWrap(wrap);
    d.show();
    d.Clear();
    QCoreApplication::processEvents();
    QElapsedTimer t;
    t.start();
    if (batched) d.BeginBatch();
    for (const QString& line : texts) d.AddLine(line);
    if (batched) d.EndBatch();
    d.viewport()->repaint();
    const double ms = t.nsecsElapsed() / 1e6;
    if (d.verticalScrollBar()->value() != d.verticalScrollBar()->maximum()) std::fprintf(stderr, "not at the end\n");
    return ms;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int lines = 100000, runs = 5;
    for (int i = 1; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--lines")) lines = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--runs")) runs = std::atoi(argv[++i]);
    }
    runs = std::max(runs, 1);
    for (bool wrap : {false, true}) {
        std::vector<double> big, small;
        for (int r = 0; r < runs; ++r) {
            big.push_back(Feed(wrap, lines, true));
            small.push_back(Feed(wrap, ChatDisplay::kLimit + 1, true));
        }
        const int single = std::min(lines, 20000);
        const double oneByOne = Feed(wrap, single, false);
        std::printf("wrap %-3s  batch of %d: %8.2f ms   batch of %d: %6.2f ms   ratio %.1f   (%d one by one: %.1f ms)\n",
                    wrap ? "on" : "off", lines, Median(big), ChatDisplay::kLimit + 1, Median(small),
                    Median(big) / std::max(Median(small), 1e-3), single, oneByOne);
    }
    return 0;
}
