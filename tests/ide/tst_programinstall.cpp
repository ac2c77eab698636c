// The program's copy, library and launch configuration in its folder under a temporary
// Documents folder: first start from a download folder, refreshes by date, a failing copy,
// a start from the folder itself, and launch-file failures.

#include "FakeLog.h"
#include "FakeStoredFiles.h"
#include "FileBytes.h"
#include "LaunchFile.h"
#include "LogPalette.h"
#include "ProgramInstall.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using namespace tw;
using namespace tw::ide;
using namespace tw::test;

namespace {

void MakeFile(const QString& path, const QByteArray& bytes, const QDateTime& time,
              QFileDevice::Permissions perms = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                               QFileDevice::ExeGroup) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
    QVERIFY(f.flush()); // before the time is set, or closing would change it again
    QVERIFY(f.setFileTime(time, QFileDevice::FileModificationTime));
    f.close();
    QVERIFY(QFile::setPermissions(path, perms));
}

// The template with line 7 naming the program in `installDir`, built line by line.
QByteArray ExpectedLaunch(const QString& installDir) {
    QFile f(QStringLiteral(TARNWICK_LAUNCH_TEMPLATE));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = f.readAll().split('\n');
    lines[6] = "<stringAttribute key=\"org.eclipse.ui.externaltools.ATTR_LOCATION\" value=\"" +
               installDir.toUtf8() + "Tarnwick\"/>\r";
    return lines.join('\n');
}

QString Silver(const QString& text) {
    return FakeLog::Tag(QStringLiteral("Consolas"), 9, false, Palette::clSilver) + text;
}

// The lines of the copy message with the program's name in `color`.
QStringList CopiedLines(const QString& installDir, quint32 color) {
    return {Silver(QStringLiteral("Program ")) +
                FakeLog::Tag(QStringLiteral("Consolas"), 9, true, color) +
                QStringLiteral("\"Tarnwick\" ") +
                Silver(QStringLiteral("został skopiowany do folderu: ")),
            Silver(installDir)};
}

const QByteArray kStoreLibrary = "library from the store";
const QByteArray kLibraryBeside = "library beside the program";
const QByteArray kOldLibrary = "library kept in the folder";

} // namespace

class TestProgramInstall : public QObject {
    Q_OBJECT
private slots:
    void init();
    void firstStartFromDownloadFolder();
    void updateHelperGoesWithTheCopy();
    void refresh_data();
    void refresh();
    void failedRefreshKeepsOldCopy();
    void startFromProgramFolder();
    void otherExecutableName();
    void launchFileFailures_data();
    void launchFileFailures();
    void missingProgramFolder();

private:
    void Install(const QString& executable) { InstallProgram(installDir, executable, store, log); }

    std::unique_ptr<QTemporaryDir> root;
    QString installDir; // <root>/Documents/Tarnwick/
    QString downloads;  // <root>/Downloads/
    QString launchFile;
    QDateTime now;
    FakeStoredFiles store;
    FakeLog log;
};

void TestProgramInstall::init() {
    root = std::make_unique<QTemporaryDir>();
    QVERIFY(root->isValid());
    installDir = root->filePath(QStringLiteral("Documents/Tarnwick/"));
    downloads = root->filePath(QStringLiteral("Downloads/"));
    QVERIFY(QDir().mkpath(installDir));
    QVERIFY(QDir().mkpath(downloads));
    launchFile = installDir + QStringLiteral("Launch/TarnwickTOOL.launch");
    now = QDateTime::currentDateTime().addSecs(-3600);
    now.setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
    store = FakeStoredFiles();
    QFile t(QStringLiteral(TARNWICK_LAUNCH_TEMPLATE));
    QVERIFY(t.open(QIODevice::ReadOnly));
    store.items = {{kUsbLibraryName, kStoreLibrary}, {kLaunchFileName, t.readAll()}};
    log.Clear();
}

void TestProgramInstall::firstStartFromDownloadFolder() {
    const QString exe = downloads + QStringLiteral("Tarnwick");
    MakeFile(exe, "program", now);
    // A launch file the user edited is written afresh.
    QVERIFY(QDir().mkpath(installDir + QStringLiteral("Launch")));
    MakeFile(launchFile, "edited by hand", now);

    Install(exe);

    const QString copy = installDir + QStringLiteral("Tarnwick");
    QCOMPARE(ReadAll(copy), QByteArray("program"));
    QCOMPARE(QFileInfo(copy).lastModified(), now);
    QVERIFY(QFileInfo(copy).isExecutable());
    QCOMPARE(ReadAll(installDir + kUsbLibraryName), kStoreLibrary);
    QCOMPARE(ReadAll(launchFile), ExpectedLaunch(installDir));
    QCOMPARE(log.Describe(), CopiedLines(installDir, Palette::clAqua) << QString());
    QCOMPARE(Entries(installDir), (QStringList{"Launch", "Tarnwick", "libwdi.so"}));
    QCOMPARE(Entries(installDir + QStringLiteral("Launch")), QStringList{kLaunchFileName});

    // The next start of the same program: equal dates, nothing copied, nothing said.
    log.Clear();
    Install(exe);
    QCOMPARE(log.Text(), QString());
    QCOMPARE(store.saves.value(kUsbLibraryName), 1);
    QCOMPARE(ReadAll(launchFile), ExpectedLaunch(installDir));
}

// The update helper that came with the program goes beside the copy, so that the copy the IDE
// starts can check for updates; a newer program brings its newer helper.
void TestProgramInstall::updateHelperGoesWithTheCopy() {
    const QString exe = downloads + QStringLiteral("Tarnwick");
    const QString helper = downloads + QStringLiteral("tarnwick-update-helper");
    MakeFile(exe, "program", now);
    MakeFile(helper, "helper 1", now);
    Install(exe);
    const QString copied = installDir + QStringLiteral("tarnwick-update-helper");
    QCOMPARE(ReadAll(copied), QByteArray("helper 1"));
    QVERIFY(QFileInfo(copied).isExecutable());

    MakeFile(exe, "program 2", now.addSecs(60));
    MakeFile(helper, "helper 2", now.addSecs(60));
    Install(exe);
    QCOMPARE(ReadAll(installDir + QStringLiteral("Tarnwick")), QByteArray("program 2"));
    QCOMPARE(ReadAll(copied), QByteArray("helper 2"));
}

void TestProgramInstall::refresh_data() {
    QTest::addColumn<qint64>("copyAgeMs"); // how much older the copy is than the program
    QTest::addColumn<bool>("copyReadOnly");
    QTest::addColumn<bool>("replaced");

    QTest::newRow("older copy") << qint64(60'000) << false << true;
    QTest::newRow("older by a millisecond") << qint64(1) << false << true;
    QTest::newRow("read-only older copy") << qint64(60'000) << true << true;
    QTest::newRow("same time") << qint64(0) << false << false;
    QTest::newRow("newer copy") << qint64(-60'000) << false << false;
}

void TestProgramInstall::refresh() {
    QFETCH(qint64, copyAgeMs);
    QFETCH(bool, copyReadOnly);
    QFETCH(bool, replaced);

    const QString exe = downloads + QStringLiteral("Tarnwick");
    MakeFile(exe, "newer program", now);
    MakeFile(downloads + kUsbLibraryName, kLibraryBeside, now);
    const QString copy = installDir + QStringLiteral("Tarnwick");
    const QDateTime copyTime = now.addMSecs(-copyAgeMs);
    MakeFile(copy, "older program", copyTime,
             copyReadOnly
                 ? QFileDevice::ReadOwner | QFileDevice::ExeOwner
                 : QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    MakeFile(installDir + kUsbLibraryName, kOldLibrary, copyTime);

    Install(exe);

    QCOMPARE(ReadAll(copy), replaced ? QByteArray("newer program") : QByteArray("older program"));
    QCOMPARE(ReadAll(installDir + kUsbLibraryName), replaced ? kLibraryBeside : kOldLibrary);
    QCOMPARE(log.Describe(), replaced ? CopiedLines(installDir, Palette::clWhite) : QStringList());
    QCOMPARE(store.saves.value(kUsbLibraryName), 0); // it was there all along
    QCOMPARE(ReadAll(launchFile), ExpectedLaunch(installDir));
    QCOMPARE(Entries(installDir), (QStringList{"Launch", "Tarnwick", "libwdi.so"}));
}

void TestProgramInstall::failedRefreshKeepsOldCopy() {
    // Root reads any file, so a folder stands in for a program that cannot be read.
    const QString exe = downloads + QStringLiteral("Tarnwick");
    QVERIFY(QDir().mkdir(exe));
    const QString copy = installDir + QStringLiteral("Tarnwick");
    MakeFile(copy, "older program", QFileInfo(exe).lastModified().addSecs(-60));

    Install(exe);

    QCOMPARE(ReadAll(copy), QByteArray("older program"));
    QCOMPARE(log.Describe(),
             QStringList{FakeLog::Tag(QStringLiteral("Consolas"), 9, false, Palette::LightRed) +
                         QStringLiteral("Błąd! nie udało się skopiować programu Tarnwick! ")});
    // The library was missing: written from the store; the launch file is still written.
    QCOMPARE(ReadAll(installDir + kUsbLibraryName), kStoreLibrary);
    QCOMPARE(ReadAll(launchFile), ExpectedLaunch(installDir));
    QCOMPARE(Entries(installDir), (QStringList{"Launch", "Tarnwick", "libwdi.so"}));
}

void TestProgramInstall::startFromProgramFolder() {
    const QString exe = installDir + QStringLiteral("Tarnwick");
    MakeFile(exe, "program", now);
    // A newer program elsewhere does not matter: this one runs from the folder itself.
    MakeFile(downloads + kUsbLibraryName, kLibraryBeside, now.addSecs(60));

    Install(exe);

    QCOMPARE(ReadAll(exe), QByteArray("program"));
    QCOMPARE(log.Text(), QString());
    QCOMPARE(ReadAll(installDir + kUsbLibraryName), kStoreLibrary);
    QCOMPARE(ReadAll(launchFile), ExpectedLaunch(installDir));
}

void TestProgramInstall::otherExecutableName() {
    const QString exe = downloads + QStringLiteral("Other");
    MakeFile(exe, "renamed program", now);

    Install(exe);

    QCOMPARE(ReadAll(installDir + QStringLiteral("Other")), QByteArray("renamed program"));
    QVERIFY(!QFileInfo::exists(installDir + QStringLiteral("Tarnwick")));
    QCOMPARE(ReadAll(launchFile), ExpectedLaunch(installDir)); // still names Tarnwick
    QCOMPARE(log.Describe(), CopiedLines(installDir, Palette::clAqua) << QString());
}

void TestProgramInstall::launchFileFailures_data() {
    QTest::addColumn<bool>("itemInStore");
    QTest::addColumn<bool>("launchIsAFile");

    QTest::newRow("item missing from the store") << false << false;
    QTest::newRow("\"Launch\" is a file") << true << true;
}

void TestProgramInstall::launchFileFailures() {
    QFETCH(bool, itemInStore);
    QFETCH(bool, launchIsAFile);

    if (!itemInStore)
        store.items.remove(kLaunchFileName);
    const QString launchFolder = installDir + QStringLiteral("Launch");
    if (launchIsAFile) {
        MakeFile(launchFolder, "not a folder", now);
    } else {
        QVERIFY(QDir().mkdir(launchFolder));
        MakeFile(launchFile, "previous launch file", now);
    }
    const QString exe = installDir + QStringLiteral("Tarnwick");
    MakeFile(exe, "program", now);

    Install(exe);

    QCOMPARE(log.Text(), QString()); // not reported
    if (launchIsAFile) {
        QCOMPARE(ReadAll(launchFolder), QByteArray("not a folder"));
    } else {
        QCOMPARE(ReadAll(launchFile), QByteArray("previous launch file"));
        QCOMPARE(Entries(launchFolder), QStringList{kLaunchFileName});
    }
}

void TestProgramInstall::missingProgramFolder() {
    QVERIFY(QDir(installDir).removeRecursively());
    const QString exe = downloads + QStringLiteral("Tarnwick");
    MakeFile(exe, "program", now);

    Install(exe);

    QVERIFY(!QFileInfo::exists(installDir));
    QCOMPARE(log.Text(), QString());
}

QTEST_GUILESS_MAIN(TestProgramInstall)
#include "tst_programinstall.moc"
