#pragma once
// Where the program keeps its files (settings, histories, server list, chat
// logs, trusted certificates, the guide and the sound files).
//
// A program folder the user can write is a portable install, and everything
// lies beside the executable, as it always has. A program installed for the
// whole system (the Debian package puts it in /usr/bin) gets a folder of the
// user's own instead, $XDG_DATA_HOME/orvix-client/ (~/.local/share/orvix-client/
// by default), made private at the first start. Nothing is ever written into a
// program folder that is not the portable one.
#include <QString>

struct FileFolder {
    QString path;          // with a trailing separator
    bool perUser = false;  // the per-user folder rather than the program folder
    QString problem;       // set when the per-user folder could not be made: the report for the user
};

// The folder for a program whose executable lies in programDir, with the
// environment of this process.
FileFolder ChooseFileFolder(const QString& programDir);

// True when programDir is a portable install: a folder this user may write
// into and not one of the system's folders for programs, which even the
// administrator must not fill with one user's settings.
bool IsPortableProgramDir(const QString& programDir);

// The per-user folder under the given XDG_DATA_HOME and HOME values (empty
// when unset), made with mode 0700 (its missing parents too) when it is not
// there yet.
FileFolder PerUserFileFolder(const QString& xdgDataHome, const QString& home);
