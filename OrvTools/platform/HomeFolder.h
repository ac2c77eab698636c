#pragma once
// The user's home folder, which the program folder (under Documents), the option store and
// the default folders are built on.

#include <QByteArray>
#include <QString>

namespace tw::platform {

// The home folder the user database names for the running user; empty when it names none.
QString HomeFromUserDatabase();

// Makes sure HOME names the user's home folder before anything builds a path on it: when
// HOME is unset or empty it is set from the user database. False, with HOME unchanged,
// when neither gives a folder.
bool EnsureHomeFolder();

} // namespace tw::platform

namespace tw {

// The home folder to use: `homeVariable` (the value of HOME) unless it is empty, else
// `fromUserDatabase`; empty when neither names one.
QString ChooseHomeFolder(const QByteArray& homeVariable, const QString& fromUserDatabase);

} // namespace tw
