#pragma once
// Small ZIP archives for tests, written with libzip exactly as given: entry names are not
// checked (so "../x" or "/abs" can be made), and each entry carries the Unix mode asked for
// (0: no Unix attributes, as archives made on Windows). Link the test with libzip.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QTemporaryDir>

#include <zip.h>

namespace tw::test {

struct ZipEntry {
    QByteArray name; // ending in "/" makes a folder entry
    QByteArray content;
    quint32 mode = 0100644;
};

inline bool MakeZip(const QString& path, const QList<ZipEntry>& entries) {
    int err = 0;
    zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (za == nullptr)
        return false;
    for (const ZipEntry& e : entries) {
        zip_int64_t index;
        if (e.name.endsWith('/')) {
            index = zip_dir_add(za, e.name.constData(), ZIP_FL_ENC_RAW);
        } else {
            zip_source_t* src =
                zip_source_buffer(za, e.content.constData(), zip_uint64_t(e.content.size()), 0);
            index = zip_file_add(za, e.name.constData(), src, ZIP_FL_ENC_RAW);
        }
        if (index < 0) {
            zip_discard(za);
            return false;
        }
        if (e.mode != 0)
            zip_file_set_external_attributes(za, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                             e.mode << 16);
        else
            zip_file_set_external_attributes(za, zip_uint64_t(index), 0, ZIP_OPSYS_DOS, 0);
    }
    return zip_close(za) == 0;
}

// The archive's bytes (empty when it could not be made).
inline QByteArray ZipBytes(const QList<ZipEntry>& entries) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.zip"));
    QFile f(path);
    if (!MakeZip(path, entries) || !f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// Writes a file (creating or truncating it); false when it cannot be written.
inline bool WriteFile(const QString& path, const QByteArray& content) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

} // namespace tw::test
