#include "ZipFolder.h"

#include "FileMode.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <zip.h>

namespace tw {

namespace {

void SetError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

// The absolute path an archive will have, also when it does not exist yet.
QString FinalPath(const QString& path) {
    const QFileInfo info(path);
    const QString dir = QFileInfo(info.absolutePath()).canonicalFilePath();
    return dir.isEmpty() ? info.absoluteFilePath() : QDir(dir).filePath(info.fileName());
}

bool Collect(const QString& dirPath, const QString& prefix, const QString& exclude,
             std::vector<ZipEntry>& out, QString* error) {
    QDir dir(dirPath);
    if (!dir.isReadable()) {
        SetError(error, QStringLiteral("Cannot read the folder \"%1\".").arg(dirPath));
        return false;
    }
    QFileInfoList items = dir.entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    std::sort(items.begin(), items.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return a.fileName().toUtf8() < b.fileName().toUtf8();
    });
    for (const QFileInfo& item : items) {
        const QString name = prefix + item.fileName();
        const QString path = item.absoluteFilePath();
        if (item.isSymLink() && (item.isDir() || !item.exists())) {
            out.push_back({ZipEntry::Kind::Link, name, path});
        } else if (item.isDir()) {
            out.push_back({ZipEntry::Kind::Folder, name + QLatin1Char('/'), path});
            if (!Collect(path, name + QLatin1Char('/'), exclude, out, error))
                return false;
        } else if (item.isFile()) {
            if (FinalPath(path) == exclude)
                continue;
            if (!item.isReadable()) {
                SetError(error, QStringLiteral("Cannot read the file \"%1\".").arg(path));
                return false;
            }
            out.push_back({ZipEntry::Kind::File, name, path});
        }
        // Pipes, sockets and devices hold no project data.
    }
    return true;
}

QString ZipErrorText(zip_t* za) {
    return QString::fromLocal8Bit(zip_strerror(za));
}

// Unix type and mode in the entry's external attributes, and the entry's time.
void SetUnixAttributes(zip_t* za, zip_int64_t index, const ZipEntry& e, quint32 type) {
    const QFileInfo info(e.sourcePath);
    quint32 mode = UnixFileMode(e.sourcePath);
    if (e.kind == ZipEntry::Kind::File && info.isSymLink()) // packed as the file it names
        mode = UnixFileMode(info.canonicalFilePath());
    if (mode == 0)
        mode = type == kModeFolder ? 0755 : 0644;
    zip_file_set_external_attributes(za, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                     ((mode & 07777) | type) << 16);
    if (e.kind == ZipEntry::Kind::Folder)
        zip_file_set_mtime(za, zip_uint64_t(index), info.lastModified().toSecsSinceEpoch(), 0);
}

// Stored bytes that libzip frees when the archive is done with them.
zip_source_t* BufferSource(zip_t* za, const QByteArray& data) {
    void* copy = std::malloc(size_t(qMax<qsizetype>(data.size(), 1)));
    if (copy == nullptr)
        return nullptr;
    std::memcpy(copy, data.constData(), size_t(data.size()));
    zip_source_t* src = zip_source_buffer(za, copy, zip_uint64_t(data.size()), 1);
    if (src == nullptr)
        std::free(copy);
    return src;
}

zip_int64_t AddEntry(zip_t* za, const ZipEntry& e, int level, QString* error) {
    const QByteArray name = e.name.toUtf8();
    zip_int64_t index = -1;
    if (e.kind == ZipEntry::Kind::Folder) {
        index = zip_dir_add(za, name.constData(), ZIP_FL_ENC_UTF_8);
        if (index >= 0)
            SetUnixAttributes(za, index, e, kModeFolder);
    } else {
        const bool link = e.kind == ZipEntry::Kind::Link;
        zip_source_t* src =
            link ? BufferSource(za, SymLinkText(e.sourcePath))
                 : zip_source_file(za, QFile::encodeName(e.sourcePath).constData(), 0, -1);
        if (src != nullptr) {
            index = zip_file_add(za, name.constData(), src, ZIP_FL_ENC_UTF_8);
            if (index < 0)
                zip_source_free(src);
        }
        if (index >= 0) {
            if (link)
                zip_set_file_compression(za, zip_uint64_t(index), ZIP_CM_STORE, 0);
            else
                zip_set_file_compression(za, zip_uint64_t(index), ZIP_CM_DEFLATE,
                                         zip_uint32_t(level));
            SetUnixAttributes(za, index, e, link ? kModeLink : kModeFile);
        }
    }
    if (index < 0)
        SetError(error, QStringLiteral("Cannot add \"%1\": %2").arg(e.name, ZipErrorText(za)));
    return index;
}

} // namespace

bool CollectZipEntries(const QString& folder, const QString& exclude, std::vector<ZipEntry>& out,
                       QString* error) {
    out.clear();
    const QFileInfo root(folder);
    if (!root.isDir()) {
        SetError(error, QStringLiteral("The folder \"%1\" does not exist.").arg(folder));
        return false;
    }
    return Collect(root.absoluteFilePath(), QString(),
                   exclude.isEmpty() ? QString() : FinalPath(exclude), out, error);
}

bool ZipFolder(const QString& folder, const QString& archivePath, const ZipFolderOptions& options,
               QString* error) {
    std::vector<ZipEntry> entries;
    if (!CollectZipEntries(folder, archivePath, entries, error))
        return false;
    if (entries.empty()) {
        SetError(error, QStringLiteral("The folder \"%1\" is empty.").arg(folder));
        return false;
    }

    int code = 0;
    // Nothing is written until zip_close, which writes a temporary file in the archive's
    // folder and renames it over the chosen name when complete (and removes it on failure).
    zip_t* za =
        zip_open(QFile::encodeName(archivePath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (za == nullptr) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, code);
        SetError(error, QStringLiteral("Cannot create \"%1\": %2")
                            .arg(archivePath, QString::fromLocal8Bit(zip_error_strerror(&ze))));
        zip_error_fini(&ze);
        return false;
    }
    for (const ZipEntry& e : entries) {
        if (AddEntry(za, e, options.level, error) < 0) {
            zip_discard(za);
            return false;
        }
    }
    if (options.progress) {
        zip_register_progress_callback_with_state(
            za, 0.001,
            [](zip_t*, double done, void* ud) {
                (*static_cast<const std::function<void(double)>*>(ud))(done);
            },
            nullptr, const_cast<std::function<void(double)>*>(&options.progress));
    }
    if (options.cancel) {
        zip_register_cancel_callback_with_state(
            za,
            [](zip_t*, void* ud) -> int {
                return static_cast<const std::atomic<bool>*>(ud)->load() ? 1 : 0;
            },
            nullptr, const_cast<std::atomic<bool>*>(options.cancel));
    }
    if (zip_close(za) != 0) {
        SetError(error,
                 QStringLiteral("Cannot write \"%1\": %2").arg(archivePath, ZipErrorText(za)));
        zip_discard(za);
        return false;
    }
    return true;
}

} // namespace tw
