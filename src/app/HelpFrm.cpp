/*
 * Settles the help text when the dialog is constructed and hands it to a text view that exists
 * only from the first showing on. FormCreate leaves its result in guide_ and guideIsHtml_,
 * setVisible builds the controls once, and ShowGuide copies the text into the view. Loading and
 * building both end in ShowGuide, which does nothing while there is no view, so whichever comes
 * second fills the window.
 */
#include "app/HelpFrm.h"

#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTextEdit>

#include "app/AnchorLayout.h"
#include "common/ProgramFile.h"
#include "common/RtfReader.h"
#include "common/Text.h"
#include "platform/gui/Dialogs.h"

namespace {

const QString kGuideFile = QStringLiteral("OrvixReadme.Txt");
// Replaces the first line of the built-in guide when no guide file is found.
const QString kNotFoundLine = QStringLiteral("Orvix Client OrvixReadMe.txt file not found.!  Using default");

// Each comma ends one line of the guide; neighbouring literals without a comma join into a single
// paragraph, so a dropped comma merges two lines. The title must stay a line of its own, since
// FormCreate may replace everything before the first line break.
const char* const kGuide[] = {
    "Orvix Client",
    "",
    "A TCP/IP chat client for chat servers that echo every line a user sends to all "
    "connected users. It also serves as a limited telnet client for any line-based "
    "text service.",
    "",
    "Quick start",
    "1. Run the program.",
    "2. Enter your user name in the User Name box (at least 2 characters).",
    "3. Pick a chat server from the Server List.",
    "4. Press Connect.",
    "5. Within a few seconds a connect message appears in the display.",
    "",
    "Features",
    "Server list: the saved servers, each with host, port and name. Save adds the "
    "server, port and name shown in the boxes to the list; Delete removes the selected "
    "entry. Picking an entry fills the boxes.",
    "Connecting: Connect opens the connection to the server and port shown; "
    "Disconnect closes it. Sending a line while disconnected connects first.",
    "Auto reconnect: when checked, the client connects again by itself after the "
    "connection is lost or closed, and sends a short keep-alive line after a long "
    "silence. The number beside the box counts up while nothing arrives.",
    "Half duplex: shows each line you send in the display as well.",
    "Word wrap: wraps long lines at the edge of the display.",
    "Terminators: CR LF, CR or <EOR> end each line, in both directions; choose "
    "the one the server expects.",
    "Font: File > Set Font chooses the display font.",
    "Sounds: File > Enable sound effects switches the short tones the client plays "
    "for connect, log-on, attention, alert and disconnect; Chirp adds a chirp when "
    "new lines arrive. A WAV file in the folder of your files (see Files) named "
    "Connect.Wav, Logon.Wav, Beep.Wav, Alert.Wav, Chirp.Wav or Disconnect.Wav replaces the "
    "matching tone.",
    "Connect beep: with sound effects on, a beep tells you when someone connects to "
    "the server, and another when someone logs on.",
    "TelNet: when checked, lines go out and come in as plain text, without your "
    "name in front and without a log-on line.",
    "Queries and commands: a line beginning with a user's name and a question mark "
    "(Ann?) calls that user; All? calls everyone; Who? asks every client to answer "
    "with its time, version, address and computer name; Alert? (optionally followed "
    "by names, each closed by ?) raises an alert. Lines beginning with % are "
    "commands for the server itself.",
    "IP addresses: the list at the bottom shows this computer's local IP addresses.",
    "Send history: the send box keeps the lines you sent; pick one to send it again.",
    "Web and mail addresses: addresses seen in the chat are collected in the list "
    "beside the Open button; Open shows a web or FTP address in the browser or starts "
    "a mail to a mail address. Other kinds of address are not opened.",
    "Chat log: File > Log chat appends every received line to a file named after "
    "the day, such as A20240105Chat.txt, in the folder of your files.",
    "Send File: File > Send File sends a text file line by line.",
    "Save the display: File > Data Window save writes the display's lines to a file.",
    "Confirm Shutdown: File > Confirm Shutdown asks before the program closes.",
    "",
    "Files",
    "The settings (OrvixClient.Ini), the send and link histories (Sent.txt, Http.txt), "
    "the server list (ServerList.txt), the chat logs, the trusted certificates, this "
    "guide (OrvixReadme.Txt) and the WAV files all lie in one folder. For a program in "
    "a folder you can write (a portable copy) it is the program's own folder. For a "
    "program installed for everyone (the Debian package, in /usr/bin) it is "
    "~/.local/share/orvix-client/ in your home folder ($XDG_DATA_HOME/orvix-client/ "
    "when XDG_DATA_HOME is set), made at the first start. The About box shows the "
    "folder in use.",
    "",
    "Volumes",
    "The settings file OrvixClient.Ini, section [Data], holds three volume keys: "
    "MaxVolume (default 67), ChirpVolume (default 60) and BeepVolume (default 67). "
    "The highest value is 127; ChirpVolume and BeepVolume never exceed MaxVolume.",
};

} // namespace

QString THelpFrm::BuiltInGuide() {
    QStringList lines;
    for (const char* line : kGuide) lines << QString::fromUtf8(line);
    return lines.join(QLatin1Char('\n'));
}

// env_ must be set before FormCreate runs, which takes the folder and the error dialogs from it. A
// failed read is therefore reported during construction, before this window has been shown.
THelpFrm::THelpFrm(const FormEnvironment& env, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      env_(env) {
    setWindowTitle(QStringLiteral("Orvix Client Help"));
    FormCreate();
}

// Showing a dialog by show, open or exec comes through here. The controls are built before the
// base call so that the window appears at its fitted size; a later showing finds RichEdit1 set and
// keeps them.
void THelpFrm::setVisible(bool visible) {
    if (visible && !RichEdit1) BuildControls();
    QDialog::setVisible(visible);
}

void THelpFrm::BuildControls() {
    // The places are fitted to the font the window gets; it keeps the fitted
    // size and cannot be resized.
    auto* layout = new AnchorLayout(this, QSize(398, 246));
    layout->setSizeConstraint(QLayout::SetFixedSize);

    RichEdit1 = new QTextEdit(this);
    // In design units the view ends at 16 + 193 = 209, 6 above the button's top at 215; the button
    // is centred, with 161 to its left and 398 - 236 = 162 to its right.
    layout->Place(RichEdit1, {8, 16, 385, 193});
    RichEdit1->setReadOnly(true);
    RichEdit1->setAcceptRichText(true);
    RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    RichEdit1->setFocusPolicy(Qt::ClickFocus);  // no tab stop

    // Both the default and the cancel button: Enter presses it, and Esc ends
    // the dialog the same way (Cancel).
    CloseBtn = new QPushButton(QStringLiteral("&Close"), this);
    CloseBtn->setDefault(true);
    CloseBtn->setAutoDefault(true);
    layout->Place(CloseBtn, {161, 215, 75, 25}, AnchorLayout::Top);
    connect(CloseBtn, &QPushButton::clicked, this, [this] { CloseBtnClick(); });

    // The constructor loaded the guide before the view existed, so without this call the first
    // showing would be blank.
    ShowGuide();
}

// Plain text must not go through setHtml: the built-in guide's "<EOR>" would be taken for a tag
// and vanish.
void THelpFrm::ShowGuide() {
    if (!RichEdit1) return;
    if (guideIsHtml_) RichEdit1->setHtml(guide_);
    else RichEdit1->setPlainText(guide_);
}

void THelpFrm::FormCreate() {
    const QString path = programfile::Find(env_.programDir, kGuideFile);
    // Reset first, because both fallbacks below are plain text and a repeated call may follow one
    // that loaded RTF.
    guideIsHtml_ = false;

    if (!QFileInfo::exists(path)) {
        guide_ = BuiltInGuide();
        // The title "Orvix Client" has 12 characters, so the line break is at 12 and characters 0
        // to 11 are replaced; the break itself stays.
        guide_.replace(0, guide_.indexOf(QLatin1Char('\n')), kNotFoundLine);
        ShowGuide();
        return;
    }

    QFile file(path);
    // A directory passes the exists test above. It is caught before open is tried, so file then
    // has no error of its own and the reason is worded by hand.
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly)) {
        // Start-up goes on with the built-in text; the failure is reported the
        // way any unexpected error is.
        guide_ = BuiltInGuide();
        ShowGuide();
        const QString reason = QFileInfo(path).isDir() ? QStringLiteral("Is a directory") : file.errorString();
        if (env_.dialogs) {
            // Both values go into one arg call, so a "%2" within the path is not mistaken for the
            // place of the reason.
            env_.dialogs->StandardError(this, QStringLiteral("Cannot open file \"%1\". %2").arg(path, reason));
        }
        return;
    }
    // Once the file opens, its content is used even if empty; the built-in guide does not step in.
    const QByteArray bytes = file.readAll();
    if (rtf::IsRtf(bytes)) {
        guide_ = rtf::ToHtml(bytes);
        guideIsHtml_ = true;
    } else {
        // A guide written on Windows ends its lines with CR LF.
        guide_ = text::ToDisplay(bytes);
        // Pairs go first: were lone CRs replaced before them, "a\r\nb" would become "a\n\nb", with
        // a blank line after every line.
        guide_.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        guide_.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    }
    ShowGuide();
}

// Rejecting hides the dialog and does not by itself delete it, so the controls and the loaded
// guide remain for the next showing.
void THelpFrm::CloseBtnClick() { reject(); }
