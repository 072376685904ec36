#pragma once
// The files the program looks for by itself in its folder (the settings, the
// lists, the guide, the sound files, the day's chat log) are found whatever
// the letter case of their names, as they were on the platform the program
// comes from: a settings file copied over as "orvixclient.ini" is still the
// settings file. A file the program creates gets the name as written.
#include <QString>

namespace programfile {

// The path of the file called `name` in the folder `dir`: the exact name when
// such an entry exists, else the first entry (in name order) whose name is
// the same in any letter case, else `dir` + `name` as written.
QString Find(const QString& dir, const QString& name);

} // namespace programfile
