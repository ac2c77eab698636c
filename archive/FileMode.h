#pragma once
// What an archive keeps of a file besides its bytes: the Unix type and permission bits, and
// the text of a symbolic link.

#include <QByteArray>
#include <QString>

namespace tw {

// The file's type and permission bits as Info-ZIP stores them in an entry's external
// attributes (st_mode); links are not followed. 0 when the file cannot be examined.
quint32 UnixFileMode(const QString& path);
// The raw text of a symbolic link (relative links stay relative); empty when unreadable.
QByteArray SymLinkText(const QString& path);

// Type bits of UnixFileMode.
inline constexpr quint32 kModeTypeMask = 0170000;
inline constexpr quint32 kModeFolder = 0040000;
inline constexpr quint32 kModeFile = 0100000;
inline constexpr quint32 kModeLink = 0120000;

} // namespace tw
