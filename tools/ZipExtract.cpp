#include "ZipExtract.h"

#include "FileNames.h"
#include "FileReplace.h"
#include "platform/FileReplace.h"
#include "platform/NativeFiles.h"
#include "platform/SharedLibrary.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <mutex>
#include <sys/stat.h>
#include <zip.h>

namespace tw {

namespace {

constexpr qint64 kBuffer = 256 * 1024;

// libzip is loaded on the first unpacking, not with the program: it brings OpenSSL's
// libcrypto (for encrypted archives, which are never read here), about 1.5 MiB of memory that
// a window which unpacks nothing would otherwise keep. The functions used here, each named
// once (without their "zip_"):
#define TW_LIBZIP_FUNCTIONS(F)                                                                     \
    F(open)                                                                                        \
    F(discard)                                                                                     \
    F(get_num_entries)                                                                             \
    F(get_name)                                                                                    \
    F(fopen_index)                                                                                 \
    F(fread)                                                                                       \
    F(fclose)                                                                                      \
    F(strerror)                                                                                    \
    F(file_strerror)                                                                               \
    F(error_init_with_code)                                                                        \
    F(error_strerror)                                                                              \
    F(error_fini)                                                                                  \
    F(file_get_external_attributes)

struct LibZip {
#define TW_LIBZIP_MEMBER(name) decltype(&::zip_##name) name = nullptr;
    TW_LIBZIP_FUNCTIONS(TW_LIBZIP_MEMBER)
#undef TW_LIBZIP_MEMBER
    QString error; // why it could not be loaded; empty when it was
};

// The library, loaded on the first call; its `error` says whether it can be used.
const LibZip& Zip() {
    static LibZip lib;
    static std::once_flag once;
    std::call_once(once, [] {
        const QString soname = QStringLiteral(TARNWICK_LIBZIP_SONAME);
        QString why;
        void* handle = platform::LoadSharedLibrary(soname, &why);
        if (handle == nullptr) {
            lib.error = QStringLiteral("cannot load %1: %2").arg(soname, why);
            return;
        }
#define TW_LIBZIP_RESOLVE(name)                                                                    \
    lib.name =                                                                                     \
        reinterpret_cast<decltype(lib.name)>(platform::LibrarySymbol(handle, "zip_" #name));       \
    if (lib.name == nullptr)                                                                       \
        lib.error = soname + QStringLiteral(" lacks zip_" #name);
        TW_LIBZIP_FUNCTIONS(TW_LIBZIP_RESOLVE)
#undef TW_LIBZIP_RESOLVE
    });
    return lib;
}

// Unix mode stored for an entry, or 0 when the archive was not made on Unix.
zip_uint32_t UnixMode(zip_t* za, zip_uint64_t index) {
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (Zip().file_get_external_attributes(za, index, 0, &opsys, &attributes) != 0 ||
        opsys != ZIP_OPSYS_UNIX)
        return 0;
    return attributes >> 16;
}

// Copies one entry into a new file beside `path` and renames it over `path`. The rename
// replaces an old file even when it is read-only, and replaces a symbolic link itself rather
// than writing where it points. (No sync to disk per file: for archives of many small files
// it would cost far more than the writing. An unpacking cut short is redone on the next start:
// the caller's key files are written last.)
bool WriteEntry(zip_t* za, zip_uint64_t index, const QString& path, zip_uint32_t mode,
                QString* why) {
    QFile out;
    QString newFile;
    const QFileInfo info(path);
    for (int attempt = 0; !out.isOpen(); ++attempt) {
        // Named as the shared replace names its new files, so the start-up clean-up finds
        // those of a cut-short unpacking.
        newFile = info.path() + QStringLiteral("/.") + info.fileName() +
                  QStringLiteral(".new-%1").arg(attempt);
        QString error;
        if (!platform::OpenFile(out, newFile, platform::OpenFor::WriteNew, &error) &&
            (attempt >= 64 || !platform::PathExists(newFile))) {
            *why = error;
            return false;
        }
    }
    zip_file_t* zf = Zip().fopen_index(za, index, 0);
    bool good = zf != nullptr;
    if (!good)
        *why = QString::fromUtf8(Zip().strerror(za));
    static thread_local QByteArray buffer(kBuffer, Qt::Uninitialized);
    while (good) {
        const zip_int64_t n = Zip().fread(zf, buffer.data(), zip_uint64_t(buffer.size()));
        if (n < 0) {
            *why = QString::fromUtf8(Zip().file_strerror(zf));
            good = false;
        }
        if (n <= 0)
            break;
        good = WriteAll(out, buffer.constData(), n, why);
    }
    if (zf != nullptr)
        Zip().fclose(zf);
    const quint32 perms = (mode & 0777) != 0 ? (mode & 0777) : 0644;
    if (good && !platform::SetPermissionBits(newFile, int(perms))) {
        *why = newFile + QStringLiteral(": permissions not set");
        good = false;
    }
    out.close();
    if (good && !platform::RenameOver(newFile, path, why))
        good = false;
    if (!good)
        platform::RemoveFile(newFile);
    return good;
}

// Writes one entry below `base` (or refuses it), counting the outcome in `result`.
void ExtractEntry(zip_t* za, zip_uint64_t index, const QString& name, const QString& relative,
                  const QString& base, ZipExtractResult& result) {
    const zip_uint32_t mode = UnixMode(za, index);
    if (!SafeEntryName(name) || S_ISLNK(mode)) {
        result.refused << (name.isEmpty() ? QStringLiteral("#%1").arg(index) : name);
        return;
    }
    const QString path = base + QLatin1Char('/') + relative;
    if (relative.endsWith(QLatin1Char('/')) || S_ISDIR(mode)) {
        if (platform::MakeFolders(path))
            ++result.written;
        else
            result.failed << QStringLiteral("%1: cannot create the folder").arg(name);
        return;
    }
    if (!platform::MakeFolders(QFileInfo(path).absolutePath())) {
        result.failed << QStringLiteral("%1: cannot create the folder").arg(name);
        return;
    }
    QString why;
    if (WriteEntry(za, index, path, mode, &why))
        ++result.written;
    else
        result.failed << QStringLiteral("%1: %2").arg(name, why);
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

ZipExtractResult ExtractZip(const QString& archivePath, const QString& targetFolder,
                            const QStringList& writeLast) {
    ZipExtractResult result;
    if (const QString& error = Zip().error; !error.isEmpty()) {
        result.error = QStringLiteral("%1: %2").arg(archivePath, error);
        return result;
    }
    int zerr = 0;
    zip_t* za = Zip().open(NativePath(archivePath).constData(), ZIP_RDONLY, &zerr);
    if (za == nullptr) {
        zip_error_t e;
        Zip().error_init_with_code(&e, zerr);
        result.error =
            QStringLiteral("%1: %2").arg(archivePath, QString::fromUtf8(Zip().error_strerror(&e)));
        Zip().error_fini(&e);
        return result;
    }
    const QString base = QDir(targetFolder).absolutePath();
    if (!platform::MakeFolders(base)) {
        result.error = QStringLiteral("%1: cannot create the folder").arg(base);
        Zip().discard(za);
        return result;
    }
    const UnpackingMark mark(base); // tells the next start where to look after a kill
    const zip_int64_t count = Zip().get_num_entries(za, 0);
    // Two passes: the entries named in `writeLast` wait for the second one.
    for (const bool lastPass : {false, true}) {
        for (zip_int64_t i = 0; i < count; ++i) {
            const zip_uint64_t index = zip_uint64_t(i);
            const char* raw = Zip().get_name(za, index, ZIP_FL_ENC_GUESS);
            const QString name = raw == nullptr ? QString() : QString::fromUtf8(raw);
            QString relative = name;
            relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
            if (writeLast.contains(relative) != lastPass)
                continue;
            ExtractEntry(za, index, name, relative, base, result);
        }
    }
    Zip().discard(za); // opened read-only: nothing to write back
    return result;
}

} // namespace tw
