// The settings file and the two history files: read once at the first showing
// of the window, written once when it closes. A file that exists but cannot be
// read is reported and then left alone for the rest of the run, so that the
// close never replaces stored settings with the values the window was built with.
// Values are bytes: the boxes keep what was loaded (app/FieldBytes.h), and a
// file whose content did not change is not written at all.
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFont>
#include <QLineEdit>
#include <QTimer>
#include <algorithm>

#include "app/ChatDisplay.h"
#include "app/ClientForm.h"
#include "app/FieldBytes.h"
#include "app/RadioGroup.h"
#include "common/ProgramFile.h"
#include "common/Text.h"
#include "persist/IniFile.h"
#include "persist/ListFile.h"
#include "platform/gui/Dialogs.h"

namespace {

const QByteArray kData = "Data";
using Status = safefile::ReadResult::Status;

QList<QByteArray> ItemsOf(const QComboBox* cmb) {
    QList<QByteArray> items;
    items.reserve(cmb->count());
    for (int i = 0; i < cmb->count(); ++i) items.append(fieldbytes::ItemText(cmb, i));
    return items;
}

// Replaces the drop-down list; like a fresh list, nothing is picked and the
// edit text is empty.
void ReplaceItems(QComboBox* cmb, const QList<QByteArray>& lines, QString (*show)(const QByteArray&)) {
    cmb->clear();
    for (const QByteArray& line : lines) fieldbytes::AddItem(cmb, line, show(line));
    cmb->setCurrentIndex(-1);
    if (cmb->isEditable()) cmb->setEditText(QString());
}

} // namespace

void TClientForm::LoadSettings() {
    auto reportUnreadable = [this](const QString& path, const QString& error) {
        if (!unreadableFiles_.contains(path)) unreadableFiles_.append(path);
        env_.dialogs->ErrorBox(this, error + QStringLiteral("\nThe file is left as it is and will not be "
                                                             "overwritten until the program starts again."));
    };
    auto loadHistory = [&](QComboBox* cmb, const QString& path, QList<QByteArray>& loaded,
                           QString (*show)(const QByteArray&)) {
        const listfile::ReadResult r = listfile::Read(path);
        if (r.status == Status::Read) {
            ReplaceItems(cmb, r.lines, show);
            loaded = r.lines;
        } else if (r.status == Status::Unreadable) {
            reportUnreadable(path, r.error);
        }
    };

    // Each failure is reported in a box; a quit request from the system while
    // one is open closes the window, and then nothing more is loaded.
    const QString serverList = programfile::Find(AppDir, QStringLiteral("ServerList.txt"));
    if (QFileInfo::exists(serverList)) LoadServerList(serverList);  // before "Selected" is tested
    if (closing_) return;
    loadHistory(SendCmb, programfile::Find(AppDir, QStringLiteral("Sent.txt")), loadedSent_, &text::ToDisplay);
    if (closing_) return;
    // The links came from other people's lines.
    loadHistory(HttpCmb, programfile::Find(AppDir, QStringLiteral("Http.txt")), loadedHttp_, &text::ReceivedToDisplay);
    if (closing_) return;

    // A missing or unreadable file leaves an empty one: every key its default.
    const IniFile::Loaded loaded = IniFile::Load(IniPath);
    if (loaded.status == Status::Unreadable) reportUnreadable(IniPath, loaded.error);
    if (closing_) return;
    const IniFile& ini = loaded.file;

    SetPortText(ini.ReadString(kData, "Port", "3036"));
    fieldbytes::SetText(ServerEdit, ini.ReadString(kData, "Server", ORVIX_DEFAULT_SERVER));
    fieldbytes::SetText(NameEd, ini.ReadString(kData, "Name", ORVIX_DEFAULT_SERVER_NAME));
    fieldbytes::SetEditText(SendCmb, ini.ReadString(kData, "Command", ""));
    fieldbytes::SetText(UserEd, ini.ReadString(kData, "User", "NewUser"));

    // The window runs the click behaviour of a box only when its state changes
    // (Auto reconnect arms the timer, Word wrap switches the display); a menu
    // check never runs its command from here.
    EchoChk->setChecked(ini.ReadBool(kData, "Echo", false));
    TelNetChk->setChecked(ini.ReadBool(kData, "TelNet", false));
    Logchat1->setChecked(ini.ReadBool(kData, "Log", false));
    ReconnectChk->setChecked(ini.ReadBool(kData, "Reconnect", false));
    Beeponconnect1->setChecked(ini.ReadBool(kData, "BeepOnConnect", false));
    WrapChk->setChecked(ini.ReadBool(kData, "WordWrap", false));
    ConfirmShutdown1->setChecked(ini.ReadBool(kData, "ConfirmShutDown", false));
    ChirpChk->setChecked(ini.ReadBool(kData, "Chirp", false));

    const qint32 delay = ini.ReadInteger(kData, "ReconnectDelay", 10);

    // No button selected leaves the terminator as it is; the group reports
    // every change of its index, that one included.
    const int termChar = std::clamp(ini.ReadInteger(kData, "TermChar", 0), -1, 2);
    const int termMode = TermMode;
    TermGrp->SetItemIndex(termChar);
    if (termChar == -1) TermMode = termMode;

    Reconnect->setInterval(std::clamp(delay, 2, 60) * 1000);

    // Selecting from code does not pick the server: the server fields keep
    // what the settings file says.
    const qint32 selected = ini.ReadInteger(kData, "Selected", -1);
    if (selected >= 0 && selected < LookUpCmb->count()) {
        LookUpCmb->setCurrentIndex(selected);
    } else if (LookUpCmb->count() > 0) {
        LookUpCmb->setCurrentIndex(0);
    } else {
        LookUpCmb->addItem(QStringLiteral(ORVIX_FALLBACK_HOST "," ORVIX_FALLBACK_PORT "," ORVIX_FALLBACK_NAME));
        LookUpCmb->setCurrentIndex(0);
    }

    MaxVolume = std::min(ini.ReadInteger(kData, "MaxVolume", 67), 127);
    ChirpVolume = std::min(ini.ReadInteger(kData, "ChirpVolume", 60), MaxVolume);
    BeepVolume = std::min(ini.ReadInteger(kData, "BeepVolume", 67), MaxVolume);

    const QFont shown = DisplayMemo->font();
    loadedFontName_ = ini.ReadString(kData, "FontName", text::FromUser(shown.family()));
    DisplayFontName = text::ToDisplay(loadedFontName_);
    DisplayFontSize = ini.ReadInteger(kData, "FontSize", shown.pointSize());
    DisplayFontBold = ini.ReadBool(kData, "FontBold", false);
    ApplyDisplayFont();
    settingsLoaded_ = true;
}

void TClientForm::SaveHistory() {
    // An empty list leaves an older file in place.
    auto save = [this](const QComboBox* cmb, const QString& path, const QList<QByteArray>& loaded) {
        if (cmb->count() == 0 || unreadableFiles_.contains(path)) return;
        const QList<QByteArray> items = ItemsOf(cmb);
        if (items == loaded) return;  // as loaded: the file stays exactly as it is
        const QString error = listfile::Write(path, items);
        if (!error.isEmpty()) ReportCloseFailure(error);
    };
    save(SendCmb, programfile::Find(AppDir, QStringLiteral("Sent.txt")), loadedSent_);
    save(HttpCmb, programfile::Find(AppDir, QStringLiteral("Http.txt")), loadedHttp_);
}

void TClientForm::SaveSettings() {
    if (unreadableFiles_.contains(IniPath)) return;
    // Read again now so that whatever else the file holds at close (other
    // sections, comments, lines added by hand meanwhile) stays as it is.
    IniFile::Loaded current = IniFile::Load(IniPath);
    if (current.status == Status::Unreadable) {
        ReportCloseFailure(current.error + QStringLiteral("\nThe settings were not saved."));
        return;
    }
    IniFile& ini = current.file;
    const QByteArray before = ini.ToBytes();
    ini.WriteString(kData, "Server", fieldbytes::Text(ServerEdit));
    ini.WriteString(kData, "Port", fieldbytes::Text(PortEdit));
    ini.WriteString(kData, "Command", fieldbytes::EditText(SendCmb));
    ini.WriteString(kData, "User", fieldbytes::Text(UserEd));
    ini.WriteString(kData, "Name", fieldbytes::Text(NameEd));
    ini.WriteInteger(kData, "Selected", LookUpCmb->currentIndex());
    ini.WriteBool(kData, "Echo", EchoChk->isChecked());
    ini.WriteBool(kData, "TelNet", TelNetChk->isChecked());
    ini.WriteBool(kData, "Log", Logchat1->isChecked());
    ini.WriteBool(kData, "Reconnect", ReconnectChk->isChecked());
    ini.WriteInteger(kData, "ReconnectDelay", Reconnect->interval() / 1000);
    ini.WriteBool(kData, "BeepOnConnect", Beeponconnect1->isChecked());
    ini.WriteBool(kData, "WordWrap", WrapChk->isChecked());
    ini.WriteBool(kData, "ConfirmShutDown", ConfirmShutdown1->isChecked());
    ini.WriteBool(kData, "Chirp", ChirpChk->isChecked());
    ini.WriteInteger(kData, "MaxVolume", MaxVolume);
    ini.WriteInteger(kData, "ChirpVolume", ChirpVolume);
    ini.WriteInteger(kData, "BeepVolume", BeepVolume);
    ini.WriteString(kData, "FontName", DisplayFontName == text::ToDisplay(loadedFontName_)
                                           ? loadedFontName_ : text::FromUser(DisplayFontName));
    ini.WriteBool(kData, "FontBold", DisplayFontBold);
    ini.WriteInteger(kData, "FontSize", DisplayFontSize);
    ini.WriteInteger(kData, "TermChar", TermMode);  // the mode in force, not the group's index
    if (current.status == Status::Read && ini.ToBytes() == before) return;  // nothing changed
    const QString error = ini.Save(IniPath);
    if (!error.isEmpty()) ReportCloseFailure(error);
}

void TClientForm::ApplyDisplayFont() {
    auto styled = [this](QFont f) {
        f.setFamily(DisplayFontName);
        // A size that is no size keeps the one the font has.
        if (DisplayFontSize > 0) f.setPointSize(DisplayFontSize);
        f.setBold(DisplayFontBold);
        f.setItalic(false);
        f.setUnderline(false);
        f.setStrikeOut(false);
        return f;
    };
    DisplayMemo->setFont(styled(DisplayMemo->font()));
    SendCmb->setFont(styled(SendCmb->font()));
    HttpCmb->setFont(SendCmb->font());
}

void TClientForm::SetFont1Click() {
    QFont chosen;
    if (!env_.dialogs->ChooseFont(this, DisplayMemo->font(), chosen)) return;
    DisplayFontName = chosen.family();
    if (chosen.pointSize() > 0) DisplayFontSize = chosen.pointSize();
    DisplayFontBold = chosen.bold();
    // Only name, size and bold are taken from the dialog.
    ApplyDisplayFont();
}
