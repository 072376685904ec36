/*
 * Fills a main window with plain Qt widgets laid out like the client's controls, so that the cost
 * of creating and showing them can be timed without the client's own work. The small helpers each
 * build one widget inside a parent and hand it back, and AddClientControls puts the results into
 * two raised panels with a text display and a status bar between them. No signal is connected, so
 * the buttons and menu entries trigger no work. Every widget has a parent, so Qt's ownership tree
 * frees them with the window.
 */
#include "Controls.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QVBoxLayout>

namespace {

// Places are the client's design places, in pixels.
template <typename W>
W* At(W* w, int x, int y, int width, int height, const char* hint = nullptr) {
    // The place counts from the parent's top left corner. It lasts because the panels and the
    // group box have no layout that would move their children.
    w->setGeometry(x, y, width, height);
    if (hint) w->setToolTip(QString::fromUtf8(hint));
    return w;
}

// The fixed height keeps the column layout from stretching or squeezing a panel, whose children
// stand at fixed places and could otherwise be cut off.
QFrame* Panel(QWidget* parent, int height) {
    auto* panel = new QFrame(parent);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setFixedHeight(height);
    return panel;
}

QLabel* Label(QWidget* panel, const char* caption, int x, int y) {
    auto* label = new QLabel(QString::fromUtf8(caption), panel);
    label->move(x, y);
    // Without a layout the label would keep a default size unrelated to its caption; this fits it
    // to the text in the current font.
    label->adjustSize();
    return label;
}

QLineEdit* Edit(QWidget* panel, const char* text, int x, int y, int width, const char* hint) {
    return At(new QLineEdit(QString::fromUtf8(text), panel), x, y, width, 21, hint);
}

QComboBox* Combo(QWidget* panel, int x, int y, int width, const char* hint) {
    auto* combo = new QComboBox(panel);
    combo->setEditable(true);
    // Text confirmed with Enter is not added to the list, which stays empty here.
    combo->setInsertPolicy(QComboBox::NoInsert);
    return At(combo, x, y, width, 21, hint);
}

QPushButton* Button(QWidget* panel, const char* caption, int x, int y, int width, const char* hint) {
    return At(new QPushButton(QString::fromUtf8(caption), panel), x, y, width, 21, hint);
}

QCheckBox* Check(QWidget* panel, const char* caption, int x, int y, int width, const char* hint) {
    return At(new QCheckBox(QString::fromUtf8(caption), panel), x, y, width, 17, hint);
}

} // namespace

void AddClientControls(QMainWindow* window) {
    window->setWindowTitle(QStringLiteral("Orvix Client"));
    auto* central = new QWidget(window);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(4, 4, 4, 4);

    QFrame* top = Panel(central, 160);
    // The buddy makes the ampersand work: it underlines the next letter, and Alt with that letter
    // moves the focus to the field. A label without a buddy would show the ampersand as text.
    Label(top, "Selecte&d Server", 8, 2)->setBuddy(Edit(top, "localhost", 8, 18, 200, "Server name or IP address"));
    Label(top, "&Port", 230, 2)->setBuddy(Edit(top, "3036", 230, 18, 51, "Server Port"));
    Label(top, "&Name", 424, 2)->setBuddy(Edit(top, "Chat demo", 384, 18, 121, "Common name"));
    Button(top, "Save", 290, 18, 50, "Save server, port, name to server list");
    Label(top, "Server &List", 8, 50)->setBuddy(Combo(top, 8, 66, 301, "Lookup saved servers"));
    Button(top, "Delete", 316, 66, 50, "Delete selected server from list");
    Label(top, "&User Name", 384, 50)->setBuddy(Edit(top, "", 384, 66, 121, "Name displayed to connected users"));
    auto* terminator = At(new QGroupBox(QStringLiteral("Terminator"), top), 8, 92, 210, 40,
                          "Terminate text lines with CR LF, CR or <EOR>");
    const char* const terminators[] = {"CR LF", "CR", "<EOR>"};
    // The buttons start at x = 8, 74 and 140; the last ends at 204, inside the box's 210. Sharing
    // the box as parent makes them exclusive, with "CR LF" chosen at first.
    for (int i = 0; i < 3; ++i)
        At(new QRadioButton(QString::fromUtf8(terminators[i]), terminator), 8 + 66 * i, 16, 64, 17)->setChecked(i == 0);
    Check(top, "Half duplex", 224, 96, 90, "Display transmitted text");
    Check(top, "Chirp", 224, 116, 90, "Chirp when data is received");
    Check(top, "Word wrap", 224, 136, 90, "Long lines will wrap to the next line");
    Button(top, "&Connect", 322, 104, 74, "Connect to selected server, port");
    Button(top, "&Disconnect", 322, 128, 74, "Disconnect from server");
    Check(top, "TelNet", 424, 96, 90, "Use telnet protocol, not Orvix protocol");
    Check(top, "Auto reconnect", 424, 130, 121, "Automatically reconnect to chat server");
    Label(top, "...", 548, 132);

    auto* display = new QPlainTextEdit(central);
    display->setPlainText(QStringLiteral("DisplayMemo"));
    auto* status = new QStatusBar(central);
    // The bar sits inside the column, above the bottom panel, so a grip would not be at the
    // window's corner.
    status->setSizeGripEnabled(false);

    QFrame* bottom = Panel(central, 118);
    Combo(bottom, 8, 10, 545, "Sent text by hiting enter or the send button");
    Button(bottom, "&Send", 564, 10, 41, "Send text to server");
    Combo(bottom, 8, 50, 545, "Select URL or email address");
    Button(bottom, "&Open", 564, 50, 41, "Open browser, goto URL or send mail");
    Edit(bottom, "localhost", 8, 90, 131, "Your computer name")->setReadOnly(true);
    Label(bottom, "Local", 150, 95)->setToolTip(QStringLiteral("Local time"));
    Label(bottom, "Zulu", 384, 95)->setToolTip(QStringLiteral("UTC (zulu) time"));
    Combo(bottom, 454, 88, 150, "IP addresses active on your computer");

    column->addWidget(top);
    // The only stretch factor in the column: spare height goes to the display when the window
    // grows.
    column->addWidget(display, 1);
    column->addWidget(status);
    column->addWidget(bottom);
    window->setCentralWidget(central);

    QMenu* file = window->menuBar()->addMenu(QStringLiteral("&File"));
    const struct {
        const char* caption;
        bool checkable;
    } items[] = {{"&Log chat", true},           {"&Send File", false}, {"&Data Window save", false},
                 {"&Enable sound effects", true}, {"Set &Font", false}, {"&Confirm Shutdown", true},
                 {"&Exit", false}};
    // Checkable entries start unticked, since only the ability to be ticked is set.
    for (const auto& item : items) file->addAction(QString::fromUtf8(item.caption))->setCheckable(item.checkable);
    // Added straight to the bar, these two are entries of their own that open no menu.
    window->menuBar()->addAction(QStringLiteral("&About"));
    window->menuBar()->addAction(QStringLiteral("&Help"));
}
