#include "ZipExtract.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

namespace tw {

namespace {

constexpr qint64 kBuffer = 256 * 1024;

QString SysError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Unix mode stored for an entry, or 0 when the archive was not made on Unix.
zip_uint32_t UnixMode(zip_t* za, zip_uint64_t index) {
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(za, index, 0, &opsys, &attributes) != 0 ||
        opsys != ZIP_OPSYS_UNIX)
        return 0;
    return attributes >> 16;
}

// Writes one entry into `path` through a temporary file in the same folder.
bool WriteEntry(zip_t* za, zip_uint64_t index, const QString& path, zip_uint32_t mode,
                QString* why) {
    QByteArray tmp = QFile::encodeName(path) + ".XXXXXX";
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0) {
        *why = SysError();
        return false;
    }
    bool good = true;
    zip_file_t* zf = zip_fopen_index(za, index, 0);
    if (zf == nullptr) {
        *why = QString::fromUtf8(zip_strerror(za));
        good = false;
    }
    static thread_local QByteArray buffer(kBuffer, Qt::Uninitialized);
    while (good) {
        const zip_int64_t n = zip_fread(zf, buffer.data(), zip_uint64_t(buffer.size()));
        if (n < 0) {
            *why = QString::fromUtf8(zip_file_strerror(zf));
            good = false;
        } else if (n == 0) {
            break;
        }
        for (zip_int64_t done = 0; good && done < n;) {
            const ssize_t w = ::write(fd, buffer.constData() + done, size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                *why = SysError();
                good = false;
            } else {
                done += w;
            }
        }
    }
    if (zf != nullptr)
        zip_fclose(zf);
    const mode_t perms = (mode & 07777) != 0 ? mode_t(mode & 0777) : mode_t(0644);
    if (good && ::fchmod(fd, perms) != 0) {
        *why = SysError();
        good = false;
    }
    if (::close(fd) != 0 && good) {
        *why = SysError();
        good = false;
    }
    // rename() replaces the old file even when it is read-only, and replaces a symbolic
    // link itself rather than writing where it points.
    if (good && std::rename(tmp.constData(), QFile::encodeName(path).constData()) != 0) {
        *why = SysError();
        good = false;
    }
    if (!good)
        ::unlink(tmp.constData());
    return good;
}

} // namespace

bool SafeEntryName(const QString& name) {
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\')))
        return false;
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':'))
        return false; // drive letter
    if (name.contains(QChar(0)))
        return false;
    QString unified = name;
    unified.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QStringList parts = unified.split(QLatin1Char('/'));
    for (const QString& part : parts)
        if (part == QLatin1String(".."))
            return false;
    return true;
}

QString ZipExtractResult::Summary() const {
    if (!error.isEmpty())
        return error;
    QStringList parts;
    if (!refused.isEmpty())
        parts << QStringLiteral("refused: %1").arg(refused.join(QStringLiteral(", ")));
    if (!failed.isEmpty())
        parts << QStringLiteral("not written: %1").arg(failed.join(QStringLiteral(", ")));
    return parts.join(QStringLiteral("; "));
}

ZipExtractResult ExtractZip(const QString& archivePath, const QString& targetFolder) {
    ZipExtractResult result;
    int zerr = 0;
    zip_t* za = zip_open(QFile::encodeName(archivePath).constData(), ZIP_RDONLY, &zerr);
    if (za == nullptr) {
        zip_error_t e;
        zip_error_init_with_code(&e, zerr);
        result.error =
            QStringLiteral("%1: %2").arg(archivePath, QString::fromUtf8(zip_error_strerror(&e)));
        zip_error_fini(&e);
        return result;
    }
    const QString base = QDir(targetFolder).absolutePath();
    if (!QDir().mkpath(base)) {
        result.error = QStringLiteral("%1: cannot create the folder").arg(base);
        zip_discard(za);
        return result;
    }
    const zip_int64_t count = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const zip_uint64_t index = zip_uint64_t(i);
        const char* raw = zip_get_name(za, index, ZIP_FL_ENC_GUESS);
        const QString name = raw == nullptr ? QString() : QString::fromUtf8(raw);
        const zip_uint32_t mode = UnixMode(za, index);
        if (!SafeEntryName(name) || S_ISLNK(mode)) {
            result.refused << (name.isEmpty() ? QStringLiteral("#%1").arg(i) : name);
            continue;
        }
        QString relative = name;
        relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
        const QString path = base + QLatin1Char('/') + relative;
        if (relative.endsWith(QLatin1Char('/')) || S_ISDIR(mode)) {
            if (QDir().mkpath(path))
                ++result.written;
            else
                result.failed << QStringLiteral("%1: cannot create the folder").arg(name);
            continue;
        }
        if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
            result.failed << QStringLiteral("%1: cannot create the folder").arg(name);
            continue;
        }
        QString why;
        if (WriteEntry(za, index, path, mode, &why))
            ++result.written;
        else
            result.failed << QStringLiteral("%1: %2").arg(name, why);
    }
    zip_discard(za); // opened read-only: nothing to write back
    return result;
}

} // namespace tw
