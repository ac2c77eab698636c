#include "FileMode.h"

#include <QFile>

#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace tw {

quint32 UnixFileMode(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return quint32(st.st_mode);
}

QByteArray SymLinkText(const QString& path) {
    QByteArray buf(PATH_MAX, Qt::Uninitialized);
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buf.data(), buf.size());
    return n < 0 ? QByteArray() : buf.left(qsizetype(n));
}

} // namespace tw
