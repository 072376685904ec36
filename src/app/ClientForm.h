#pragma once
// The main window: declares the controls, timers and socket, and the handlers
// bound to their events. The handlers live in files by subsystem:
//   app/ClientForm.cpp                  construction, life cycle, window commands
//   connection/ConnectionHandlers.cpp   connect, disconnect, socket outcome events
//   connection/SendHandlers.cpp         SendLine, send box, Send File, terminator
//   connection/ReceiveHandlers.cpp      data available, Timer1 drain and clocks
//   connection/ReconnectHandlers.cpp    Reconnect timer, keep-alive
//   incoming/IncomingHandlers.cpp       HandleIncomingLine
//   incoming/LinkHandlers.cpp           link harvest into HttpCmb, Open button
//   incoming/ChatLogHandlers.cpp        the daily chat log
//   sound/SoundHandlers.cpp             PlayTone and the six sound events
//   persist/SettingsHandlers.cpp        settings and history files, font
//   persist/ServerListHandlers.cpp      saved-server list
#include <QByteArray>
#include <QDateTime>
#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <deque>
#include <exception>
#include <functional>

#include "common/LinePool.h"
#include "connection/ReceiveFramer.h"
#include "incoming/ChatLog.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QStatusBar;
class QTimer;
class TickTimer;
class QWidget;

class ChatDisplay;
struct CertificateProblem;
class ClientSocket;
class Clock;
class Dialogs;
class RadioGroup;
class Shell;
class SoundOutput;
class TAboutBox;
class THelpFrm;

// What the window needs from the platform; tests pass their own.
struct FormEnvironment {
    QString programDir;   // the folder of the program's files (AppDir): the program
                          // directory, or the per-user folder of a system-wide install
    QString folderProblem = {};  // why that folder could not be made; empty when it is there
    Dialogs* dialogs = nullptr;
    Shell* shell = nullptr;
    Clock* clock = nullptr;
    SoundOutput* sound = nullptr;
};

class TClientForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TClientForm(const FormEnvironment& env, QWidget* parent = nullptr);
    ~TClientForm() override;

    // The about box and help window, created after the main window.
    void SetSideWindows(TAboutBox* about, THelpFrm* help);
    // Makes the window's native window now rather than when it is first
    // shown; nothing else about the showing changes.
    void MakeNativeWindow() { create(); }

    // ---- Controls of the top panel -------------------------------------------------
    QWidget* Panel1 = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* ServerEdit = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* PortEdit = nullptr;
    QLabel* Label7 = nullptr;
    QLineEdit* NameEd = nullptr;
    QPushButton* SaveBtn = nullptr;
    QLabel* Label6 = nullptr;
    QComboBox* LookUpCmb = nullptr;
    QPushButton* DeleteBtn = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* UserEd = nullptr;
    RadioGroup* TermGrp = nullptr;
    QCheckBox* EchoChk = nullptr;
    QCheckBox* ChirpChk = nullptr;
    QCheckBox* WrapChk = nullptr;
    QPushButton* ConnectBtn = nullptr;
    QPushButton* DisconnectButton = nullptr;
    QCheckBox* TelNetChk = nullptr;
    QCheckBox* ReconnectChk = nullptr;
    QLabel* ReconnectLbl = nullptr;

    // ---- The display and the status bar --------------------------------------------
    ChatDisplay* DisplayMemo = nullptr;
    QStatusBar* Sbar = nullptr;

    // ---- Controls of the bottom panel ----------------------------------------------
    QWidget* Panel2 = nullptr;
    QComboBox* SendCmb = nullptr;
    QPushButton* SendButton = nullptr;
    QComboBox* HttpCmb = nullptr;
    QPushButton* GotoBtn = nullptr;
    QLineEdit* CNameEd = nullptr;
    QLabel* LocalLbl = nullptr;
    QLabel* ZuluLbl = nullptr;
    QComboBox* IPCmb = nullptr;

    // ---- Menu ----------------------------------------------------------------------
    QMenuBar* MainMenu1 = nullptr;
    QMenu* File1 = nullptr;
    QAction* Logchat1 = nullptr;
    QAction* SendFile1 = nullptr;
    QAction* DataWindowsave1 = nullptr;
    QAction* Beeponconnect1 = nullptr;
    QAction* SetFont1 = nullptr;
    QAction* ConfirmShutdown1 = nullptr;
    QAction* Exit1 = nullptr;
    QAction* About1 = nullptr;
    QAction* Help1 = nullptr;

    // ---- Non-visual components -----------------------------------------------------
    ClientSocket* CliSocket = nullptr;
    TickTimer* Timer1 = nullptr;  // 250 ms, drains the incoming queue
    QTimer* Reconnect = nullptr;  // "ReconnectDelay" seconds, runs only with Auto reconnect
    QString OpenDialog1Dir;       // initial directories of the file dialogs
    QString SaveDialog1Dir;

    // ---- Window state --------------------------------------------------------------
    bool ShownOnce = false;
    QString AppDir;   // program directory with a trailing separator
    QString IniPath;  // AppDir + "OrvixClient.Ini"
    ReceivedLines IncomingLines;  // received lines waiting for the next tick
    qint32 IdleTicks = 0;
    QDateTime LastToneTime;
    QString ResolvedAddr;
    QString DisplayName;
    int TermMode = 0;
    ReceiveFramer Rx;  // RxBuffer and RxLength
    LinePool RxLinePool;  // received lines' buffers, from the display back to Rx
    bool Draining = false;  // a Timer1 tick is draining the queue
    qint32 MaxVolume = 67;
    qint32 ChirpVolume = 60;
    qint32 BeepVolume = 67;
    QString DisplayFontName;
    qint32 DisplayFontSize = 8;
    bool DisplayFontBold = false;

    // ---- Life cycle and window commands (app/ClientForm.cpp) -----------------------
    void FormCreate();
    void FormShow();
    bool FormCloseQuery();  // false refuses the close
    void FormClose();
    // Closes the window in order (close steps, everything saved) without the
    // shut-down question: for quit requests from the system, when no person
    // may be there to answer.
    void CloseWithoutQuestion();
    void Exit1Click();
    void About1Click();
    void Help1Click();
    void DataWindowsave1Click();
    void WrapChkClick();
    void Panel1Resize();
    // The window's outer size: the design size scaled to the window's font,
    // and more where the panels needed it; also its smallest size.
    QSize FittedWindowSize() const;
    // Sets a timer's enabled state; enabling a running timer changes nothing.
    // For a QTimer or a TickTimer.
    template <typename Timer>
    static void SetTimerEnabled(Timer* timer, bool enabled) {
        if (!timer) return;
        if (!enabled) timer->stop();
        else if (!timer->isActive()) timer->start();
    }
    // Display and status helpers.
    void SetStatus(const QString& text);
    // `bytes`, when given, are what the line shows (Data Window save writes them).
    void AddDisplayLine(const QString& text, const QByteArray& bytes = QByteArray());  // trims to the display limit first
    void AddDisplayLineUntrimmed(const QString& text, const QByteArray& bytes = QByteArray());  // echo, " disconnected by user"
    // True once the close steps have begun.
    bool Closing() const { return closing_; }
    QString TimeText() const;                           // local time "hh:nn:ss"
    // Runs a handler; an error that escapes it goes to the standard error box.
    void Guarded(const std::function<void()>& handler);

    // ---- Connection manager (connection/ConnectionHandlers.cpp) ---------------------
    void ConnectBtnClick();
    void DisconnectButtonClick();
    void CliSocketDnsLookupDone(int errCode);
    void CliSocketSessionConnected(quint16 errCode);
    void CliSocketSessionClosed(quint16 errCode);
    void RefreshIPCmb();
    // Where the certificates the user trusted are kept: beside the settings.
    QString TrustedCertificatesPath() const;
    // Says why a server's certificate was refused; offers to trust it, or
    // warns that a trusted one has changed.
    void AskAboutCertificate(const CertificateProblem& problem);

    // ---- Sending (connection/SendHandlers.cpp) -------------------------------------
    bool SendLine(const QByteArray& text);
    // What the client says by itself (replies, the keep-alive): sent like any
    // line on an open connection, dropped without one.
    bool SendLineIfConnected(const QByteArray& text);
    void SendButtonClick();
    bool SendCmbKeyDown(int key);   // true when the key was taken (Enter)
    bool SendCmbKeyPress(QChar ch); // true when the character was swallowed (CR)
    void SendFile1Click();
    void TermGrpClick();

    // ---- Receiving (connection/ReceiveHandlers.cpp) --------------------------------
    void CliSocketDataAvailable(quint16 errCode);
    // The connection has closed: takes what the socket still holds and queues
    // the partial line held as a line of its own.
    void FinishReceiving();
    void Timer1Timer();
    void SleepUntilTheClocksChange();
    QDateTime UtcNow() const;
    // Sets both clock captions when the second has changed since the last time.
    void RefreshClocks();
    // Flow control for floods: while the queue holds this many lines, received
    // bytes wait with the socket (which slows the sender), and a drain runs at
    // once instead of at the next tick. The mark keeps memory flat and a full
    // drain well under one tick's 250 ms, with the chat log on too. It is low
    // enough that a drain finds the lines it takes still in the processor's
    // cache, where the framer put them: a mark eight times as high made a
    // flood cost a fifth more.
    size_t IncomingHighWater = 2048;
    // The zero-interval, single-shot timer of that early drain (created on
    // first use).
    QTimer* EarlyDrainTimer();
    void EarlyDrain();
    void DrainIncoming(bool show, std::exception_ptr& failure);

    // ---- Keep-alive and reconnect (connection/ReconnectHandlers.cpp) ---------------
    void ReconnectTimer();
    void ReconnectChkClick();

    // ---- Incoming lines (incoming/IncomingHandlers.cpp, incoming/LinkHandlers.cpp) --
    // `continued`: a later piece of a line longer than the receive buffer.
    // The line is taken by value: a line of its own loses its prefix in place.
    void HandleIncomingLine(QByteArray line, bool continued = false);
    // The local address list for the who reply, asked of the system at most
    // once a second: a burst of who queries would otherwise ask it once each.
    QStringList LocalIPListCached(const QDateTime& now);
    QStringList LocalIPCache;     // as last asked; empty when the system had none
    QDateTime LocalIPCacheTime;   // when it was asked; invalid: never
    void HarvestLinks(const QByteArray& line);
    void GotoBtnClick();
    void LogLine(const QByteArray& line);  // logs the line while "Log chat" is on
    // Writes the log lines that wait (the drain's batch); a failure is said
    // once in the status bar, and again only after a write has worked.
    void CloseChatLog();
    chatlog::LogDay ChatLogDay;  // the day of the chat log's file
    chatlog::LogBatch ChatLogBatch;  // log lines handled and not written yet

    // ---- Sound (sound/SoundHandlers.cpp) -------------------------------------------
    enum class SoundEvent { Connect, Logon, Attention, Alert, Chirp, Disconnect };
    void PlayTone(qint32 frequency, qint32 durationMs, qint32 amplitude);
    void PlaySoundEvent(SoundEvent event);
    // The image of the last tone whose playback started; kept until a later
    // sound starts, so that it outlives its playback.
    QByteArray RetainedToneImage;

    // ---- Settings and server list (persist/*Handlers.cpp) --------------------------
    void LoadSettings();
    void SaveHistory();
    void SaveSettings();
    void ApplyDisplayFont();
    void SetFont1Click();
    void LoadServerList(const QString& path);
    void SaveServerList();
    void SaveBtnClick();
    void DeleteBtnClick();
    void LookUpCmbClick();
    QByteArray GetDelFieldA(const QByteArray& s, int n, char d);
    // Shows a stored port whole: the box's five-character limit is for typing.
    void SetPortText(const QByteArray& port);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void WireEvents();

    FormEnvironment env_;
    TAboutBox* aboutBox_ = nullptr;
    THelpFrm* helpFrm_ = nullptr;
    bool closing_ = false;  // the close steps have begun; late events are ignored
    bool skipQuestion_ = false;     // a quit request from the system: no question
    bool closeInProgress_ = false;  // a close query is running (it may wait on its question)
    // Files that exist but could not be read at start-up: the close must not
    // overwrite them with the values the window was built with.
    QStringList unreadableFiles_;
    // The settings were read; a close before that must not write them.
    bool settingsLoaded_ = false;
    // What the lists and the settings file held as loaded, so that a close
    // with nothing changed leaves the files exactly as they are.
    QList<QByteArray> loadedSent_, loadedHttp_;
    QByteArray loadedFontName_;
    // Failures of a close that the system asked for: no box may wait for a
    // person then, so they go to standard error and to a note for the next start.
    void ReportCloseFailure(const QString& message);
    QStringList closeFailures_;
    QString UnsavedNotePath() const;
    void WriteUnsavedNote();
    void ShowUnsavedNote();
    QTimer* earlyDrain_ = nullptr;  // see EarlyDrainTimer
    bool drainedSinceTick_ = false;  // lines were handled since the last tick began
    bool earlyDraining_ = false;     // an early drain is handling lines
    bool tickWaiting_ = false;       // a Timer1 tick came during it
    bool chatLogFailed_ = false;  // the last chat log write failed and was reported
    QString chatLogPath_;         // the file of ChatLogDay; empty when it has no name
    bool lookupCancelled_ = false;  // Disconnect ended the running attempt's name look-up
    qint64 clocksSecond_ = -1;    // the UTC second the clock captions were set for; -1: none yet
    QString clocksLocal_, clocksZulu_;  // the captions then set
    // Certificates ("host:port fingerprint") the user was already told about
    // in this run: a reconnect does not ask again.
    QStringList certificatesShown_;

    // The send path's steps (connection/SendHandlers.cpp).
    enum class PutResult { Sent, NoRoom, NoConnection };
    enum class SendWait { Room, Closed, Stalled, Ending };
    void ConnectForSend();  // the connection attempt of a user's send
    // Frames and hands one line to the open connection, within the backlog's bound.
    PutResult PutLine(const QByteArray& text);
    void SendFileLines(const QList<QByteArray>& lines);
    // Lets the message loop run until the line fits under the bound, the
    // connection ends, or the server has taken nothing for a long while.
    SendWait WaitForSendRoom(const QByteArray& text, qsizetype line, qsizetype total);
};
