// Unpacking ZIP archives into a folder: layout, permissions, replacing files, and entries
// that must never be written (absolute paths, "..", symbolic links).

#include "TestZip.h"
#include "ZipExtract.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace tw;
using namespace tw::test;

namespace {

using Entry = ZipEntry;

QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestZipExtract : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void layoutAndPermissions() {
        QTemporaryDir dir;
        const QString zip = dir.filePath("t.zip");
        QVERIFY(MakeZip(zip, {{"tools/", {}, 040755},
                              {"tools/bin/arm-none-eabi-size", "ELF", 0100755},
                              {"tools/bin/FlashLoader/0x410.stldr", QByteArray(300000, 'L')},
                              {"tools/readme.txt", "read", 0100444},
                              {"tools/dos.txt", "dos", 0}}));
        const QString target = dir.filePath("install");
        const ZipExtractResult r = ExtractZip(zip, target);
        QVERIFY2(r.ok(), qPrintable(r.Summary()));
        QCOMPARE(r.written, 5);
        QCOMPARE(Read(target + "/tools/bin/arm-none-eabi-size"), QByteArray("ELF"));
        QCOMPARE(Read(target + "/tools/bin/FlashLoader/0x410.stldr"), QByteArray(300000, 'L'));
        const auto mode = [&](const char* rel) {
            struct stat st {};
            ::stat(QFile::encodeName(target + "/" + rel).constData(), &st);
            return st.st_mode & 0777;
        };
        QCOMPARE(mode("tools/bin/arm-none-eabi-size"), 0755u);
        QCOMPARE(mode("tools/readme.txt"), 0444u);
        QCOMPARE(mode("tools/dos.txt"), 0644u);
        // No temporary files are left beside the written ones.
        QCOMPARE(QDir(target + "/tools").entryList(QDir::Files),
                 (QStringList{"dos.txt", "readme.txt"}));
    }

    void replacesExistingAndReadOnlyFiles() {
        QTemporaryDir dir;
        const QString target = dir.filePath("install");
        QVERIFY(QDir().mkpath(target + "/tools/bin"));
        const QString old = target + "/tools/bin/tool";
        QVERIFY(WriteFile(old, "old version, longer than the new one"));
        QVERIFY(QFile::setPermissions(old, QFile::ReadOwner));
        // A link where a file goes is replaced, and what it pointed to stays untouched.
        const QString outside = dir.filePath("outside.txt");
        QVERIFY(WriteFile(outside, "keep"));
        QVERIFY(QFile::link(outside, target + "/tools/bin/linked"));
        const QString zip = dir.filePath("t.zip");
        QVERIFY(MakeZip(zip, {{"tools/bin/tool", "new", 0100755}, {"tools/bin/linked", "mine"}}));
        const ZipExtractResult r = ExtractZip(zip, target);
        QVERIFY2(r.ok(), qPrintable(r.Summary()));
        QCOMPARE(Read(old), QByteArray("new"));
        QVERIFY(QFileInfo(old).isExecutable());
        QVERIFY(!QFileInfo(target + "/tools/bin/linked").isSymLink());
        QCOMPARE(Read(target + "/tools/bin/linked"), QByteArray("mine"));
        QCOMPARE(Read(outside), QByteArray("keep"));
    }

    void unsafeEntriesAreNotWritten_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<quint32>("mode");
        QTest::newRow("parent folder") << QByteArray("../escaped.txt") << 0100644u;
        QTest::newRow("parent inside the path")
            << QByteArray("tools/../../escaped.txt") << 0100644u;
        QTest::newRow("parent with backslashes")
            << QByteArray("tools\\..\\..\\escaped.txt") << 0100644u;
        QTest::newRow("absolute") << QByteArray("/tmp/escaped.txt") << 0100644u;
        QTest::newRow("drive letter") << QByteArray("C:/escaped.txt") << 0100644u;
        QTest::newRow("symbolic link") << QByteArray("tools/link") << 0120777u;
    }
    void unsafeEntriesAreNotWritten() {
        QFETCH(QByteArray, name);
        QFETCH(quint32, mode);
        QTemporaryDir dir;
        const QString target = dir.filePath("a/b/install");
        const QString zip = dir.filePath("t.zip");
        // For the absolute case the entry points into our own temporary folder.
        QByteArray entry = name;
        if (entry.startsWith("/tmp/"))
            entry = QFile::encodeName(dir.filePath("escaped.txt"));
        QVERIFY(MakeZip(zip, {{"tools/before.txt", "1"},
                              {entry, "../../../etc/passwd", mode},
                              {"tools/after.txt", "2"}}));
        const ZipExtractResult r = ExtractZip(zip, target);
        QVERIFY(!r.ok());
        QCOMPARE(r.refused, QStringList{QString::fromUtf8(entry)});
        QVERIFY(r.failed.isEmpty());
        QCOMPARE(r.written, 2);
        QVERIFY(r.Summary().contains(QString::fromUtf8(entry)));
        // The rest of the archive is written; nothing lands outside the target folder.
        QVERIFY(QFile::exists(target + "/tools/before.txt"));
        QVERIFY(QFile::exists(target + "/tools/after.txt"));
        QVERIFY(!QFileInfo::exists(target + "/tools/link"));
        QDir all(dir.path());
        QCOMPARE(all.entryList(QDir::Files), QStringList{"t.zip"});
        QVERIFY(!QFileInfo::exists(dir.filePath("a/escaped.txt")));
        QVERIFY(!QFileInfo::exists(dir.filePath("a/b/escaped.txt")));
    }

    void archiveErrors_data() {
        QTest::addColumn<QByteArray>("content"); // empty: no file at all
        QTest::newRow("missing") << QByteArray();
        QTest::newRow("not a zip") << QByteArray("this is not an archive");
    }
    void archiveErrors() {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString zip = dir.filePath("t.zip");
        if (!content.isEmpty())
            QVERIFY(WriteFile(zip, content));
        const ZipExtractResult r = ExtractZip(zip, dir.filePath("install"));
        QVERIFY(!r.ok());
        QVERIFY(r.Summary().contains(zip));
        QCOMPARE(r.written, 0);
    }

    void unwritableTargetIsReported() {
        if (::geteuid() == 0)
            QSKIP("root writes into read-only folders");
        QTemporaryDir dir;
        const QString target = dir.filePath("install");
        QVERIFY(QDir().mkpath(target + "/tools"));
        QVERIFY(QFile::setPermissions(target + "/tools", QFile::ReadOwner | QFile::ExeOwner));
        const QString zip = dir.filePath("t.zip");
        QVERIFY(MakeZip(zip, {{"tools/x", "x"}, {"other/y", "y"}}));
        const ZipExtractResult r = ExtractZip(zip, target);
        QFile::setPermissions(target + "/tools",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(r.failed.size(), 1);
        QVERIFY(r.failed.first().startsWith(QStringLiteral("tools/x: ")));
        QCOMPARE(r.written, 1);
    }
};

QTEST_MAIN(TestZipExtract)
#include "tst_zipextract.moc"
