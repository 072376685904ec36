// The main window: its controls and their places, the event bindings, the life
// cycle (creation, first showing, close query, close) and the small window
// commands that belong to no subsystem.
#include "app/ClientForm.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCompleter>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QScreen>
#include <QShowEvent>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <stdexcept>

#include "app/AboutBox.h"
#include "app/AnchorLayout.h"
#include "app/CaretRest.h"
#include "app/ChatDisplay.h"
#include "app/ClockLabel.h"
#include "app/FieldBytes.h"
#include "app/HelpFrm.h"
#include "app/ListOnDemandCombo.h"
#include "app/RadioGroup.h"
#include "app/SolidEdit.h"
#include "common/ProgramFile.h"
#include "common/Text.h"
#include "persist/SafeFile.h"
#include "platform/ClientSocket.h"
#include "platform/Clock.h"
#include "platform/MessageLoop.h"
#include "platform/TickTimer.h"
#include "platform/gui/Dialogs.h"

namespace {
// The places of the controls are given for a window 498 pixels wide from
// border to border, whose panels are then 490 pixels wide inside, in the
// design font; AnchorLayout fits them to the font the window gets.
constexpr int kPanelWidth = 490;
constexpr int kTopPanelHeight = 129;
constexpr int kBottomPanelHeight = 94;
constexpr int kStatusHeight = 19;
constexpr int kWindowWidth = 498;
constexpr int kWindowHeight = 460;

using A = AnchorLayout;

// A panel is as high as its fitted controls need.
QFrame* MakePanel(QWidget* parent) {
    auto* panel = new QFrame(parent);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return panel;
}

// A box the program fills shows the start of its text. What the user types
// follows the caret: a change that brings the text the user last typed (the
// typing itself, and whatever a handler of the typing does to the box
// without changing the text) leaves the caret alone.
void ShowStartWhenFilled(QLineEdit* edit) {
    auto typed = std::make_shared<QString>();
    QObject::connect(edit, &QLineEdit::textEdited, edit, [typed](const QString& text) { *typed = text; });
    QObject::connect(edit, &QLineEdit::textChanged, edit, [edit, typed](const QString& text) {
        if (text != *typed && !edit->hasFocus()) edit->setCursorPosition(0);
    });
}

// An item picked from the list shows from its start too.
void ShowStartWhenPicked(QComboBox* combo) {
    QObject::connect(combo, &QComboBox::activated, combo, [combo] {
        if (QLineEdit* edit = combo->lineEdit()) edit->setCursorPosition(0);
    });
}

// Labels size themselves to their text, so a clock or a longer caption is
// never cut off.
QLabel* MakeLabel(AnchorLayout* layout, QWidget* panel, const QString& caption, QRect place,
                  int anchors = A::Left | A::Top) {
    auto* label = new QLabel(caption, panel);
    label->setTextFormat(Qt::PlainText);
    layout->Place(label, place, anchors | A::AutoSize);
    return label;
}

QLineEdit* MakeEdit(AnchorLayout* layout, QWidget* panel, const QString& hint, QRect place,
                    int anchors = A::Left | A::Top) {
    auto* edit = new QLineEdit(panel);
    edit->setToolTip(hint);
    ShowStartWhenFilled(edit);
    layout->Place(edit, place, anchors);
    return edit;
}

// Qt gives an editable box its own completer (inline, ignoring letter case).
// Building one costs more than the rest of the box, so a box that completes
// gets it with the first key or input-method text it is sent: only typing
// completes. Made then, while the box has the focus, it ends up wired as Qt's
// own is after the box takes the focus.
class CompleterOnFirstUse : public QObject {
public:
    explicit CompleterOnFirstUse(QComboBox* combo) : QObject(combo), combo_(combo) {
        combo->installEventFilter(this);
        combo->lineEdit()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress && type != QEvent::InputMethod)
            return QObject::eventFilter(watched, event);
        QLineEdit* edit = combo_->lineEdit();
        if (edit && !edit->completer()) {
            // The one QComboBox::setLineEdit makes.
            auto* completer = new QCompleter(combo_->model(), edit);
            completer->setCaseSensitivity(Qt::CaseInsensitive);
            completer->setCompletionMode(QCompleter::InlineCompletion);
            completer->setCompletionColumn(combo_->modelColumn());
            combo_->setCompleter(completer);
        }
        combo_->removeEventFilter(this);
        if (edit) edit->removeEventFilter(this);
        deleteLater();
        return QObject::eventFilter(watched, event);
    }

private:
    QComboBox* combo_;
};

enum class Completion { FromList, None };

// An editable combo box. Handing it its editor makes it editable just as
// setEditable(true) does, but leaves the drop-down list to be built when it
// is first needed: setEditable builds it at once, and the window's four boxes
// spent more on their unopened lists than on the rest of themselves.
// `standIn` sits on the editor while it is handed over, so that Qt builds no
// completer of its own then; a box that completes from its list gets Qt's
// own kind of completer when first used, the others none.
QComboBox* MakeCombo(AnchorLayout* layout, QWidget* panel, const QString& hint, QRect place, Completion completion,
                     QCompleter* standIn, int anchors = A::Left | A::Top) {
    auto* combo = new ListOnDemandCombo(panel);
    auto* edit = new QLineEdit(combo);
    edit->setPalette(combo->palette());
    edit->setCompleter(standIn);
    combo->setLineEdit(edit);
    edit->setCompleter(nullptr);
    if (completion == Completion::FromList) new CompleterOnFirstUse(combo);
    // The lists are kept by the program (histories, saved servers); Enter
    // must not add the typed text to them behind its back.
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setToolTip(hint);
    ShowStartWhenFilled(edit);
    solidedit::Watch(edit);
    layout->Place(combo, place, anchors);
    return combo;
}

QPushButton* MakeButton(AnchorLayout* layout, QWidget* panel, const QString& caption, const QString& hint,
                        QRect place, int anchors = A::Left | A::Top) {
    auto* button = new QPushButton(caption, panel);
    button->setToolTip(hint);
    button->setAutoDefault(false);
    layout->Place(button, place, anchors);
    return button;
}

QCheckBox* MakeCheck(AnchorLayout* layout, QWidget* panel, const QString& caption, const QString& hint,
                     QRect place, int anchors = A::Left | A::Top) {
    auto* check = new QCheckBox(caption, panel);
    check->setToolTip(hint);
    layout->Place(check, place, anchors);
    return check;
}
} // namespace

TClientForm::TClientForm(const FormEnvironment& env, QWidget* parent) : QMainWindow(parent), env_(env) {
    BuildControls();
    WireEvents();
    Guarded([this] { FormCreate(); });
}

TClientForm::~TClientForm() {
    // Children (the socket among them) are destroyed after this body; nothing
    // they report then may reach the half-destroyed window.
    closing_ = true;
    if (CliSocket) {
        CliSocket->OnDnsLookupDone = nullptr;
        CliSocket->OnSessionConnected = nullptr;
        CliSocket->OnSessionClosed = nullptr;
        CliSocket->OnDataAvailable = nullptr;
    }
    if (Timer1) Timer1->stop();
    if (Reconnect) Reconnect->stop();
    if (DisplayMemo) {
        DisplayMemo->SetLinePool(nullptr);  // the pool goes before the display
        DisplayMemo->SetBeforeShow(nullptr);
    }
}

void TClientForm::SetSideWindows(TAboutBox* about, THelpFrm* help) {
    aboutBox_ = about;
    helpFrm_ = help;
}

void TClientForm::BuildControls() {
    setWindowTitle(QStringLiteral("Orvix Client"));
    QCompleter standIn;  // see MakeCombo

    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // ---- Top panel ----
    Panel1 = MakePanel(central);
    auto* top = new AnchorLayout(Panel1, QSize(kPanelWidth, kTopPanelHeight));
    const int topRight = A::Top | A::Right;
    Label2 = MakeLabel(top, Panel1, QStringLiteral("Selecte&d Server"), {8, 2, 76, 13});
    ServerEdit = MakeEdit(top, Panel1, QStringLiteral("Server name or IP address"), {8, 16, 161, 21});
    ServerEdit->setText(QStringLiteral(ORVIX_DEFAULT_SERVER));
    Label1 = MakeLabel(top, Panel1, QStringLiteral("&Port"), {184, 2, 19, 13});
    PortEdit = MakeEdit(top, Panel1, QStringLiteral("Server Port"), {184, 16, 41, 21});
    PortEdit->setMaxLength(5);
    PortEdit->setText(QStringLiteral("3036"));
    Label7 = MakeLabel(top, Panel1, QStringLiteral("&Name"), {339, 2, 28, 13}, topRight);
    NameEd = MakeEdit(top, Panel1, QStringLiteral("Common name"), {307, 16, 97, 21}, topRight);
    NameEd->setText(QStringLiteral("Chat demo"));
    SaveBtn = MakeButton(top, Panel1, QStringLiteral("Save"), QStringLiteral("Save server, port, name to server list"),
                         {419, 18, 41, 17}, topRight);
    Label6 = MakeLabel(top, Panel1, QStringLiteral("Server &List"), {8, 40, 50, 13});
    LookUpCmb = MakeCombo(top, Panel1, QStringLiteral("Lookup saved servers"), {8, 54, 241, 21},
                          Completion::FromList, &standIn);
    DeleteBtn = MakeButton(top, Panel1, QStringLiteral("Delete"), QStringLiteral("Delete selected server from list"),
                           {248, 56, 41, 17});
    Label3 = MakeLabel(top, Panel1, QStringLiteral("&User Name"), {307, 40, 53, 13}, topRight);
    UserEd = MakeEdit(top, Panel1, QStringLiteral("Name displayed to connected users"), {307, 54, 97, 21}, topRight);
    TermGrp = new RadioGroup(QStringLiteral("Terminator"),
                             {QStringLiteral("CR LF"), QStringLiteral("CR"), QStringLiteral("<EOR>")}, Panel1);
    TermGrp->setToolTip(QStringLiteral("Terminate text lines with CR LF, CR or <EOR>"));
    TermGrp->SetItemIndex(0);
    top->Place(TermGrp, {421, 40, 65, 65}, topRight);
    EchoChk = MakeCheck(top, Panel1, QStringLiteral("Half duplex"), QStringLiteral("Display transmitted text"),
                        {8, 88, 73, 17});
    ChirpChk = MakeCheck(top, Panel1, QStringLiteral("Chirp"), QStringLiteral("Chirp when data is received"),
                         {104, 88, 49, 17});
    WrapChk = MakeCheck(top, Panel1, QStringLiteral("Word wrap"), QStringLiteral("Long lines will wrap to the next line"),
                        {8, 104, 73, 17});
    // Panel1Resize keeps the two buttons centred on the window.
    ConnectBtn = MakeButton(top, Panel1, QStringLiteral("&Connect"), QStringLiteral("Connect to selected server, port"),
                            {192, 100, 51, 21}, A::Top | A::Centred);
    DisconnectButton = MakeButton(top, Panel1, QStringLiteral("&Disconnect"),
                                  QStringLiteral("Disconnect from server"), {247, 100, 59, 21}, A::Top | A::Centred);
    DisconnectButton->setEnabled(false);
    TelNetChk = MakeCheck(top, Panel1, QStringLiteral("TelNet"), QStringLiteral("Use telnet protocol, not Orvix protocol"),
                          {339, 88, 57, 17}, topRight);
    TelNetChk->setChecked(true);
    ReconnectChk = MakeCheck(top, Panel1, QStringLiteral("Auto reconnect"),
                             QStringLiteral("Automatically reconnect to chat server"), {339, 104, 97, 17}, topRight);
    // The counter sits right after the caption of its box and moves with it;
    // it keeps the size of its widest count (three digits), so a count never
    // reaches the terminator group nor makes the panel lay out again.
    ReconnectLbl = new QLabel(QStringLiteral("999"), Panel1);
    ReconnectLbl->setTextFormat(Qt::PlainText);
    ReconnectLbl->setFixedSize(ReconnectLbl->sizeHint());
    ReconnectLbl->setText(QStringLiteral("..."));
    // Its count changes every few seconds while "Auto reconnect" is on; with
    // its own background the panel behind it is not painted again each time.
    ReconnectLbl->setAutoFillBackground(true);
    top->PlaceAfter(ReconnectLbl, ReconnectChk);
    Label2->setBuddy(ServerEdit);
    Label1->setBuddy(PortEdit);
    Label7->setBuddy(NameEd);
    Label6->setBuddy(LookUpCmb);
    Label3->setBuddy(UserEd);

    // ---- The display and the status bar ----
    DisplayMemo = new ChatDisplay(central);
    DisplayMemo->SetLinePool(&RxLinePool);
    Rx.Pool = &RxLinePool;
    // A received line is in the log before the display shows it.
    DisplayMemo->SetBeforeShow([this] { CloseChatLog(); });
    // The display starts with its name as its text, which the first showing
    // clears. The widget takes the line only when it must show it (the
    // window's paint, an input), so a line cleared unseen is never laid out.
    DisplayMemo->BeginBatch();
    DisplayMemo->AddLineUntrimmed(QStringLiteral("DisplayMemo"));
    DisplayMemo->EndBatch(false);
    Sbar = new QStatusBar(central);
    Sbar->setSizeGripEnabled(false);
    Sbar->setFixedHeight(std::max(top->Scale().Y(kStatusHeight), Sbar->sizeHint().height()));

    // ---- Bottom panel ----
    Panel2 = MakePanel(central);
    auto* bottom = new AnchorLayout(Panel2, QSize(kPanelWidth, kBottomPanelHeight));
    const int leftTopRight = A::Left | A::Top | A::Right;
    // A completion would silently change the line about to be sent.
    SendCmb = MakeCombo(bottom, Panel2, QStringLiteral("Sent text by hiting enter or the send button"),
                        {8, 8, 436, 21}, Completion::None, &standIn, leftTopRight);
    SendButton = MakeButton(bottom, Panel2, QStringLiteral("&Send"), QStringLiteral("Send text to server"),
                            {451, 8, 33, 19}, topRight);
    // Its entries come from other people's lines: completing what the user
    // types from them would let a stranger finish the address that is opened.
    HttpCmb = MakeCombo(bottom, Panel2, QStringLiteral("Select URL or email address"), {8, 40, 436, 21},
                        Completion::None, &standIn, leftTopRight);
    GotoBtn = MakeButton(bottom, Panel2, QStringLiteral("&Open"), QStringLiteral("Open browser, goto URL or send mail"),
                         {451, 40, 33, 19}, topRight);
    CNameEd = MakeEdit(bottom, Panel2, QStringLiteral("Your computer name"), {8, 72, 105, 21});
    CNameEd->setReadOnly(true);
    CNameEd->setFocusPolicy(Qt::NoFocus);
    {
        QPalette pal = CNameEd->palette();
        pal.setColor(QPalette::Base, pal.color(QPalette::Button));
        CNameEd->setPalette(pal);
    }
    LocalLbl = new ClockLabel(QStringLiteral("Local"), QString(), Panel2);
    bottom->Place(LocalLbl, {120, 76, 26, 13}, A::Left | A::Top | A::AutoSize);
    LocalLbl->setToolTip(QStringLiteral("Local time"));
    ZuluLbl = new ClockLabel(QStringLiteral("Zulu"), QStringLiteral("z"), Panel2);
    bottom->Place(ZuluLbl, {307, 76, 21, 13}, topRight | A::AutoSize);
    ZuluLbl->setToolTip(QStringLiteral("UTC (zulu) time"));
    IPCmb = MakeCombo(bottom, Panel2, QStringLiteral("IP addresses active on your computer"), {363, 70, 120, 21},
                      Completion::FromList, &standIn, A::Right | A::Bottom);

    column->addWidget(Panel1);
    column->addWidget(DisplayMemo, 1);
    column->addWidget(Sbar);
    column->addWidget(Panel2);
    setCentralWidget(central);

    // ---- Menu ----
    MainMenu1 = new QMenuBar(this);
    setMenuBar(MainMenu1);
    File1 = MainMenu1->addMenu(QStringLiteral("&File"));
    auto toggle = [this](const QString& caption) {
        QAction* a = File1->addAction(caption);
        a->setCheckable(true);
        a->setChecked(false);
        return a;
    };
    Logchat1 = toggle(QStringLiteral("&Log chat"));
    SendFile1 = File1->addAction(QStringLiteral("&Send File"));
    DataWindowsave1 = File1->addAction(QStringLiteral("&Data Window save"));
    Beeponconnect1 = toggle(QStringLiteral("&Enable sound effects"));
    SetFont1 = File1->addAction(QStringLiteral("Set &Font"));
    ConfirmShutdown1 = toggle(QStringLiteral("&Confirm Shutdown"));
    Exit1 = File1->addAction(QStringLiteral("&Exit"));
    About1 = MainMenu1->addAction(QStringLiteral("&About"));
    Help1 = MainMenu1->addAction(QStringLiteral("&Help"));

    // ---- Non-visual components ----
    CliSocket = new ClientSocket(this);
    Timer1 = new TickTimer(this);
    Timer1->setInterval(250);
    Reconnect = new QTimer(this);
    Reconnect->setInterval(30000);
    new CaretRest(this);

    // ---- Tab order: the display, then the top panel, then the bottom panel ----
    const QList<QWidget*> order = {DisplayMemo, ServerEdit, PortEdit, NameEd, SaveBtn, LookUpCmb, DeleteBtn,
                                   UserEd, TermGrp->Button(0), TermGrp->Button(1), TermGrp->Button(2),
                                   ConnectBtn, DisconnectButton, EchoChk, ChirpChk, WrapChk, TelNetChk,
                                   ReconnectChk, SendCmb, SendButton, HttpCmb, GotoBtn, IPCmb};
    for (qsizetype i = 0; i + 1 < order.size(); ++i) QWidget::setTabOrder(order.at(i), order.at(i + 1));

    const QSize size = FittedWindowSize();
    setMinimumSize(size);
    resize(size);
    if (const QScreen* s = screen()) {
        const QRect area = s->availableGeometry();
        move(area.center() - QPoint(size.width() / 2, size.height() / 2));
    }
}

void TClientForm::WireEvents() {
    auto bind = [this](QPushButton* button, void (TClientForm::*handler)()) {
        connect(button, &QPushButton::clicked, this, [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
    };
    bind(ConnectBtn, &TClientForm::ConnectBtnClick);
    bind(DisconnectButton, &TClientForm::DisconnectButtonClick);
    bind(SendButton, &TClientForm::SendButtonClick);
    bind(GotoBtn, &TClientForm::GotoBtnClick);
    bind(SaveBtn, &TClientForm::SaveBtnClick);
    bind(DeleteBtn, &TClientForm::DeleteBtnClick);

    // These boxes run their click behaviour on every change, also one made from
    // code (loading the settings relies on that).
    connect(WrapChk, &QCheckBox::toggled, this, [this] { Guarded([this] { WrapChkClick(); }); });
    connect(ReconnectChk, &QCheckBox::toggled, this, [this] { Guarded([this] { ReconnectChkClick(); }); });
    connect(TermGrp, &RadioGroup::Clicked, this, [this] { Guarded([this] { TermGrpClick(); }); });
    // Only a selection by the user; one made from code does not count.
    connect(LookUpCmb, &QComboBox::activated, this, [this] { Guarded([this] { LookUpCmbClick(); }); });
    // Keys reach the box or, as typed, its line editor; both are watched, and
    // a key one of them passes on unused is looked at again on the way.
    SendCmb->installEventFilter(this);
    if (QLineEdit* edit = SendCmb->lineEdit()) edit->installEventFilter(this);
    Panel1->installEventFilter(this);
    // A stored port longer than the five characters one may type is shown
    // whole; once edited, the box lets it shrink but never grow past both.
    connect(PortEdit, &QLineEdit::textEdited, this, [this] {
        PortEdit->setMaxLength(std::max<int>(5, PortEdit->text().size()));
    });

    connect(Timer1, &TickTimer::timeout, this, [this] {
        if (!closing_) Guarded([this] { Timer1Timer(); });
    });
    connect(Reconnect, &QTimer::timeout, this, [this] {
        if (!closing_) Guarded([this] { ReconnectTimer(); });
    });

    // Once the close has begun, late socket events must not touch released state.
    CliSocket->OnDnsLookupDone = [this](int errCode) {
        if (!closing_) Guarded([this, errCode] { CliSocketDnsLookupDone(errCode); });
    };
    CliSocket->OnSessionConnected = [this](quint16 errCode) {
        if (!closing_) Guarded([this, errCode] { CliSocketSessionConnected(errCode); });
    };
    CliSocket->OnSessionClosed = [this](quint16 errCode) {
        if (!closing_) Guarded([this, errCode] { CliSocketSessionClosed(errCode); });
    };
    CliSocket->OnDataAvailable = [this](quint16 errCode) {
        if (!closing_) Guarded([this, errCode] { CliSocketDataAvailable(errCode); });
    };

    auto menu = [this](QAction* action, void (TClientForm::*handler)()) {
        connect(action, &QAction::triggered, this, [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
    };
    menu(SendFile1, &TClientForm::SendFile1Click);
    menu(DataWindowsave1, &TClientForm::DataWindowsave1Click);
    menu(SetFont1, &TClientForm::SetFont1Click);
    menu(Exit1, &TClientForm::Exit1Click);
    menu(About1, &TClientForm::About1Click);
    menu(Help1, &TClientForm::Help1Click);
    // Logchat1, Beeponconnect1 and ConfirmShutdown1 only toggle their own
    // check mark, which the checkable actions do by themselves.

    // After the pick's own handler, which may fill the box.
    for (QComboBox* combo : {LookUpCmb, HttpCmb, IPCmb}) ShowStartWhenPicked(combo);

    SetTimerEnabled(Timer1, true);
}

bool TClientForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Panel1 && event->type() == QEvent::Resize) {
        Guarded([this] { Panel1Resize(); });
    } else if ((watched == SendCmb || watched == SendCmb->lineEdit()) && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        bool taken = false;
        Guarded([&] { taken = SendCmbKeyDown(key->key()); });
        if (taken) return true;
        if (!key->text().isEmpty()) {
            Guarded([&] { taken = SendCmbKeyPress(key->text().at(0)); });
            if (taken) return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---- Life cycle --------------------------------------------------------------

void TClientForm::FormCreate() {
    AppDir = env_.programDir;
    if (!AppDir.endsWith(QLatin1Char('/'))) AppDir += QLatin1Char('/');
    OpenDialog1Dir = AppDir;
    SaveDialog1Dir = AppDir;
    IniPath = programfile::Find(AppDir, QStringLiteral("OrvixClient.Ini"));
    if (!env_.folderProblem.isEmpty()) {
        // Without its folder the program still chats; the files it would save
        // at close are left alone, so that the one report stays the only one.
        unreadableFiles_ << IniPath << programfile::Find(AppDir, QStringLiteral("Sent.txt"))
                         << programfile::Find(AppDir, QStringLiteral("Http.txt"));
        if (env_.dialogs) env_.dialogs->ErrorBox(this, env_.folderProblem);
    }
    IncomingLines.clear();
    try {
        CNameEd->setText(ClientSocket::LocalHostName());
    } catch (const SocketError& e) {
        if (env_.dialogs) env_.dialogs->StandardError(this, text::ToDisplay(QByteArray(e.what())));
        return;
    }
    IdleTicks = 0;
    LastToneTime = env_.clock ? env_.clock->Now() : QDateTime::currentDateTime();
}

void TClientForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!ShownOnce) {
        // The size is the outer one, border and caption included; where the
        // platform knows its frame by now, the inside gives way to it. The
        // window is never made smaller than that: its controls would cover
        // each other.
        const QSize frame = frameGeometry().size() - size();
        if (frame.width() > 0 || frame.height() > 0) {
            setMinimumSize(FittedWindowSize() - frame);
            resize(FittedWindowSize() - frame);
        }
    }
    Guarded([this] { FormShow(); });
}

void TClientForm::FormShow() {
    if (ShownOnce) return;
    // Set first: the loading below may let messages run, and a nested
    // showing must not load a second time.
    ShownOnce = true;
    LoadSettings();
    if (closing_) return;  // a quit request came while a load was reporting a failure
    // Restored texts show from their start, not scrolled to their end.
    for (QLineEdit* edit : {ServerEdit, PortEdit, NameEd, UserEd, CNameEd}) edit->setCursorPosition(0);
    DisplayMemo->Clear();
    setWindowTitle(QStringLiteral("Orvix Client 3.0"));
    WrapChkClick();
    SendCmb->setFocus();
    if (QLineEdit* edit = SendCmb->lineEdit()) edit->selectAll();
    ShowUnsavedNote();
}

void TClientForm::closeEvent(QCloseEvent* event) {
    if (closing_) {
        event->accept();
        return;
    }
    closeInProgress_ = true;
    // A query that fails on its own refuses the close, unless the system asked:
    // then nobody is there to try again.
    bool allow = skipQuestion_;
    Guarded([&] { allow = FormCloseQuery(); });
    closeInProgress_ = false;
    if (closing_) {  // a quit request closed the window while the query waited
        event->accept();
        return;
    }
    if (!allow) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
}

bool TClientForm::FormCloseQuery() {
    if (!skipQuestion_ && ConfirmShutdown1->isChecked() &&
        !env_.dialogs->Question(this, QStringLiteral("Shut down Orvix?")))
        return false;
    if (CliSocket->State() == SocketState::wsConnected) {
        CliSocket->Close();
        messageloop::ProcessMessages();
    }
    return true;
}

void TClientForm::FormClose() {
    if (closing_) return;
    // From here on no tick and no socket event may reach the state released
    // below, and any wait for a connection ends.
    closing_ = true;
    SetTimerEnabled(Timer1, false);
    messageloop::SetAppEnding(true);
    CloseChatLog();  // the log lines not written yet (early drains', or a drain the close interrupted)
    // Each step runs even when an earlier one failed: a history that cannot be
    // written must not cost the settings.
    Guarded([this] { SaveHistory(); });
    SetTimerEnabled(Reconnect, false);
    ReceivedLines().swap(IncomingLines);
    // Settings that were never read are not the user's: writing the values
    // the window was built with would wipe the file.
    if (settingsLoaded_) Guarded([this] { SaveSettings(); });
    if (!closeFailures_.isEmpty()) WriteUnsavedNote();
}

void TClientForm::ReportCloseFailure(const QString& message) {
    if (!(closing_ && skipQuestion_)) {
        env_.dialogs->ErrorBox(this, message);
        return;
    }
    std::fprintf(stderr, "orvix-client: %s\n", qUtf8Printable(message));
    std::fflush(stderr);
    closeFailures_.append(message);
}

// Kept with the user's own data, not in the program directory: that may be
// the very place that could not be written. One note per program directory.
QString TClientForm::UnsavedNotePath() const {
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (dir.isEmpty()) return {};
    const QByteArray key = QCryptographicHash::hash(AppDir.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    return dir + QStringLiteral("/unsaved-") + QString::fromLatin1(key) + QStringLiteral(".txt");
}

void TClientForm::WriteUnsavedNote() {
    const QString path = UnsavedNotePath();
    QByteArray note;
    for (const QString& line : closeFailures_) note += line.toUtf8() + '\n';
    QString error = path.isEmpty() ? QStringLiteral("no folder for user data") : QString();
    if (error.isEmpty() && !QDir().mkpath(QFileInfo(path).absolutePath()))
        error = QStringLiteral("cannot create ") + QFileInfo(path).absolutePath();
    if (error.isEmpty()) error = safefile::WriteWhole(path, note);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "orvix-client: the note for the next start was not written: %s\n", qUtf8Printable(error));
        std::fflush(stderr);
    }
}

void TClientForm::ShowUnsavedNote() {
    const QString path = UnsavedNotePath();
    if (path.isEmpty() || !QFileInfo::exists(path)) return;
    const safefile::ReadResult note = safefile::ReadWhole(path);
    // Shown once: gone before the box opens, so that a quit meanwhile cannot
    // bring it back.
    QFile::remove(path);
    if (note.status != safefile::ReadResult::Status::Read || closing_) return;
    env_.dialogs->ErrorBox(this, QStringLiteral("When the system last closed Orvix, these could not be saved:\n") +
                                     QString::fromUtf8(note.bytes).trimmed());
}

void TClientForm::SetPortText(const QByteArray& port) {
    PortEdit->setMaxLength(std::max<int>(5, text::ToDisplay(port).size()));
    fieldbytes::SetText(PortEdit, port);
}

void TClientForm::CloseWithoutQuestion() {
    skipQuestion_ = true;
    if (closeInProgress_) {
        // A close query is waiting (on its question, or on messages); close
        // now, and the waiting query finds the window closed when it resumes.
        FormClose();
        hide();
        return;
    }
    close();
}

// ---- Window commands ---------------------------------------------------------

void TClientForm::Exit1Click() { close(); }

void TClientForm::About1Click() {
    if (aboutBox_) aboutBox_->exec();
}

void TClientForm::Help1Click() {
    if (helpFrm_) helpFrm_->exec();
}

void TClientForm::DataWindowsave1Click() {
    const QString path = env_.dialogs->SaveFile(this, SaveDialog1Dir);
    if (path.isEmpty()) return;
    SaveDialog1Dir = QFileInfo(path).absolutePath();
    // Written beside the target and renamed over it at the end, so that a
    // failed write leaves an existing file as it was.
    // Received lines go out as the bytes that came in.
    QByteArray all;
    for (const QByteArray& line : DisplayMemo->LineBytes()) {
        all += line;
        all += "\r\n";
    }
    const QString error = safefile::WriteWhole(path, all);
    if (!error.isEmpty()) throw std::runtime_error(error.toStdString());
}

void TClientForm::WrapChkClick() { DisplayMemo->SetWordWrap(WrapChk->isChecked()); }

void TClientForm::Panel1Resize() {
    // Centred on the window's outer width, not on the panel's.
    const int left = frameGeometry().width() / 2 - ConnectBtn->width();
    ConnectBtn->move(left, ConnectBtn->y());
    DisconnectButton->move(left + ConnectBtn->width(), DisconnectButton->y());
}

QSize TClientForm::FittedWindowSize() const {
    const auto* top = static_cast<const AnchorLayout*>(Panel1->layout());
    const auto* bottom = static_cast<const AnchorLayout*>(Panel2->layout());
    const FormScale s = top->Scale();
    const QSize t = top->FittedSize(), b = bottom->FittedSize();
    // The scaled design size, and more by what the panels and the status bar
    // needed beyond their own scaled sizes.
    const int width = s.X(kWindowWidth) + std::max(0, std::max(t.width(), b.width()) - s.X(kPanelWidth));
    const int height = s.Y(kWindowHeight) + std::max(0, t.height() - s.Y(kTopPanelHeight)) +
                       std::max(0, b.height() - s.Y(kBottomPanelHeight)) +
                       std::max(0, Sbar->height() - s.Y(kStatusHeight));
    return {width, height};
}

void TClientForm::SetStatus(const QString& text) { Sbar->showMessage(text); }

void TClientForm::AddDisplayLine(const QString& text, const QByteArray& bytes) { DisplayMemo->AddLine(text, bytes); }

void TClientForm::AddDisplayLineUntrimmed(const QString& text, const QByteArray& bytes) {
    DisplayMemo->AddLineUntrimmed(text, bytes);
}

QString TClientForm::TimeText() const {
    return HhNnSs(env_.clock ? env_.clock->LocalTimeOfDay() : QTime::currentTime());
}

// The one place where an error that no handler caught is reported; the
// program goes on.
void TClientForm::Guarded(const std::function<void()>& handler) {
    QString message;
    try {
        handler();
        return;
    } catch (const std::exception& e) {
        message = text::ToDisplay(QByteArray(e.what()));
    } catch (...) {
        message = QStringLiteral("Unknown error");
    }
    if (closing_ && skipQuestion_) ReportCloseFailure(message);  // nobody may be there to close a box
    else if (env_.dialogs) env_.dialogs->StandardError(this, message);
    else qWarning("%s", qUtf8Printable(message));
}
