// Build-time packer of the program's embedded files.
//
//   tarnwick_pack zip <archive.zip> <entry>=<path> ...
//       Writes a ZIP archive (deflate). A file path becomes the entry named <entry>; a
//       folder path adds every file below it under <entry>/, keeping relative paths.
//       Symbolic links are stored as the files they point to; Unix permission bits are kept.
//   tarnwick_pack store <store.bin> <file> ...
//       Packs the files, in order, as stored items (default compression, Name and FileName
//       = the file's name) into the store's persisted form.

#include "mxStorage.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdio>
#include <map>
#include <sys/stat.h>
#include <zip.h>

namespace {

// Exit status 2 marks a wrong command line, apart from status 1, which Error returns for a failed
// run.
int Usage() {
    std::fprintf(stderr, "usage: tarnwick_pack zip <out.zip> <entry>=<path>...\n"
                         "       tarnwick_pack store <out.bin> <file>...\n");
    return 2;
}

int Error(const QString& text) {
    std::fprintf(stderr, "tarnwick_pack: %s\n", qPrintable(text));
    return 1;
}

// Entry name -> file on disk, sorted so that archives come out the same every time.
bool Collect(const QString& entry, const QString& path, std::map<QString, QString>& files,
             QString* error) {
    // A name that is neither a file nor a folder fails the whole run. A folder without files adds
    // nothing and still succeeds. The map assignment lets a later argument with the same entry
    // name replace an earlier one.
    const QFileInfo info(path);
    if (info.isFile()) {
        files[entry] = info.absoluteFilePath();
        return true;
    }
    if (!info.isDir()) {
        *error = QStringLiteral("%1: not found").arg(path);
        return false;
    }
    QDirIterator it(path, QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
    while (it.hasNext()) {
        const QString file = it.next();
        // Entry "tools" with folder "/x/t" turns the file "/x/t/bin/a" into "tools/bin/a". Hidden
        // files are included, and linked folders are walked as if they were real ones.
        files[entry + QLatin1Char('/') + QDir(path).relativeFilePath(file)] = file;
    }
    return true;
}

int Zip(const QStringList& args) {
    // Needs the archive name and at least one entry=path pair.
    if (args.size() < 2)
        return Usage();
    std::map<QString, QString> files;
    QString error;
    for (const QString& entry : args.mid(1)) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        // -1 means there is no '=', and 0 means the entry name is empty. Only the first '='
        // splits, so "a=b=c" gives entry "a" and path "b=c".
        if (eq <= 0)
            return Usage();
        if (!Collect(entry.left(eq), entry.mid(eq + 1), files, &error))
            return Error(error);
    }
    const QString out = args.at(0);
    // The archive is built under "<out>.part" and only takes the name out after zip_close
    // succeeds, so a failed run never leaves a partial archive at out.
    const QString tmp = out + QStringLiteral(".part");
    int zerr = 0;
    zip_t* za = zip_open(QFile::encodeName(tmp).constData(), ZIP_CREATE | ZIP_TRUNCATE, &zerr);
    if (za == nullptr)
        return Error(QStringLiteral("%1: cannot create (libzip error %2)").arg(tmp).arg(zerr));
    // The map is iterated in entry-name order, so the archive's entries always come out in the
    // same order.
    for (const auto& [entry, file] : files) {
        struct stat st {};
        // stat follows symbolic links, so the permission bits taken below are those of the target
        // file.
        if (::stat(QFile::encodeName(file).constData(), &st) != 0)
            return Error(QStringLiteral("%1: cannot read").arg(file));
        zip_source_t* src = zip_source_file(za, QFile::encodeName(file).constData(), 0, -1);
        const zip_int64_t index = src == nullptr
                                      ? -1
                                      : zip_file_add(za, entry.toUtf8().constData(), src,
                                                     ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        // When zip_file_add fails, the source still belongs to the caller and has to be freed
        // here. Once the add succeeds, the archive owns it.
        if (index < 0) {
            if (src != nullptr)
                zip_source_free(src);
            const QString why = QString::fromUtf8(zip_strerror(za));
            zip_discard(za);
            return Error(QStringLiteral("%1: %2").arg(file, why));
        }
        // The Unix mode goes in the upper 16 bits of the external attributes. A 0755 file gives
        // S_IFREG|0755, shifted left by 16.
        const zip_uint32_t mode = S_IFREG | (st.st_mode & 0777);
        zip_file_set_external_attributes(za, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, mode << 16);
    }
    if (zip_close(za) != 0) {
        const QString why = QString::fromUtf8(zip_strerror(za));
        zip_discard(za);
        return Error(QStringLiteral("%1: %2").arg(tmp, why));
    }
    // QFile::rename refuses to replace an existing file, so any earlier archive at out is removed
    // first.
    QFile::remove(out);
    if (!QFile::rename(tmp, out))
        return Error(QStringLiteral("%1: cannot rename").arg(out));
    return 0;
}

int Store(const QStringList& args) {
    // With only the output name, an empty store is written.
    if (args.isEmpty())
        return Usage();
    tw::TmxStorage storage;
    try {
        // Items are added in argument order. An exception from any load or write ends up in the
        // catch below, with exit status 1.
        for (const QString& file : args.mid(1)) {
            tw::TmxStoredItem* item = storage.StoredItems().Add();
            item->LoadFromFile(file);
            item->SetName(QFileInfo(file).fileName());
        }
        // QSaveFile writes to a temporary file, and commit replaces the target. If anything fails
        // before commit, the previous store file is left as it was.
        QSaveFile out(args.at(0));
        if (!out.open(QIODevice::WriteOnly))
            return Error(QStringLiteral("%1: %2").arg(args.at(0), out.errorString()));
        storage.WritePersisted(out);
        if (!out.commit())
            return Error(QStringLiteral("%1: %2").arg(args.at(0), out.errorString()));
    } catch (const std::exception& e) {
        return Error(QString::fromUtf8(e.what()));
    }
    // The summary is printed only after a successful commit: each item's name and its FileSize and
    // Size, then the store's totals.
    for (int i = 0; i < storage.StoredItems().Count(); ++i) {
        const tw::TmxStoredItem* item = storage.ItemByIndex(i);
        std::printf("  %-24s %10d -> %10lld\n", qPrintable(item->Name()), item->FileSize(),
                    static_cast<long long>(item->Size()));
    }
    std::printf("  store: %lld of %lld bytes (%s)\n", static_cast<long long>(storage.Size()),
                static_cast<long long>(storage.OriginalSize()), qPrintable(storage.Ratio()));
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    // The program name is dropped, and the first remaining word picks the command. An unknown
    // command gets the usage text.
    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty())
        return Usage();
    const QString command = args.takeFirst();
    if (command == QLatin1String("zip"))
        return Zip(args);
    if (command == QLatin1String("store"))
        return Store(args);
    return Usage();
}
