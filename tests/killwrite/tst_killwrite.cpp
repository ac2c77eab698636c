// Each of the program's file writes, killed at random moments: the file is always the old
// or the new version in full, and the clean-up run at start-up leaves nothing else behind.
//
// The writer (killwriter) alternates two versions of a file of up to a megabyte with the program's
// own write code; every round has it fork a writer, lets that write for a random time and
// kills it with SIGKILL. TARNWICK_KILL_SEED=<n> repeats a run's random times.
//
// The files live on a memory file system where there is one: a killed process leaves the
// page cache as it was, so flushing to disk plays no part in what a kill leaves, and
// without the disk's wait the rounds are quick.

#include "FileReplace.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <csignal>
#include <memory>

using namespace tw;

namespace {

constexpr int kKills = 200;

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList Entries(const QString& folder) {
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Runs the writer once to completion; false with its output when it fails.
bool RunOnce(const QStringList& args, QString* why) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(KILLWRITER_PATH), args);
    if (!p.waitForFinished(60'000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *why = args.join(u' ') + QStringLiteral(": ") + QString::fromLocal8Bit(p.readAll()) +
               p.errorString();
        return false;
    }
    return true;
}

// Sends one line to the writer and returns its one-line answer (empty when none came).
QByteArray Ask(QProcess& writer, const QByteArray& line) {
    writer.write(line + '\n');
    while (!writer.canReadLine())
        if (!writer.waitForReadyRead(10'000))
            return {};
    return writer.readLine().trimmed();
}

// A work folder in memory where there is one.
std::unique_ptr<QTemporaryDir> WorkFolder() {
    if (QFileInfo(QStringLiteral("/dev/shm")).isWritable()) {
        auto dir = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/tst_killwrite-XXXXXX"));
        if (dir->isValid())
            return dir;
    }
    return std::make_unique<QTemporaryDir>();
}

quint32 Seed() {
    bool ok = false;
    const quint32 seed = qEnvironmentVariable("TARNWICK_KILL_SEED").toUInt(&ok);
    return ok ? seed : QRandomGenerator::global()->generate();
}

} // namespace

class TestKillWrite : public QObject {
    Q_OBJECT
private slots:
    void killDuringWrites_data();
    void killDuringWrites();
};

void TestKillWrite::killDuringWrites_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("fileName");
    // Files that may stay beside it and are not leftovers of a write: QLockFile's lock files,
    // which the next writer takes over when their owner is gone.
    QTest::addColumn<QStringList>("mayStay");

    QTest::newRow("file replace") << "replace"
                                  << "data.bin" << QStringList();
    QTest::newRow("file copy") << "copy"
                               << "copy.bin" << QStringList();
    QTest::newRow("option store") << "optionstore"
                                  << "Tarnwick.reg"
                                  << QStringList{QStringLiteral("Tarnwick.reg.lock"),
                                                 QStringLiteral("Tarnwick.reg.lock.rmlock")};
    QTest::newRow("INI file") << "ini"
                              << "Tarnwick.ini" << QStringList();
}

void TestKillWrite::killDuringWrites() {
    QFETCH(QString, mode);
    QFETCH(QString, fileName);
    QFETCH(QStringList, mayStay);

    const std::unique_ptr<QTemporaryDir> work = WorkFolder();
    QVERIFY(work->isValid());
    const QString folder = work->filePath(QStringLiteral("files"));
    QVERIFY(QDir().mkpath(folder));
    const QString target = folder + QLatin1Char('/') + fileName;

    // The two versions, as the write code itself makes them.
    QString why;
    QVERIFY2(RunOnce({mode, folder, QStringLiteral("0")}, &why), qPrintable(why));
    const QByteArray first = ReadAll(target);
    QVERIFY2(RunOnce({mode, folder, QStringLiteral("1")}, &why), qPrintable(why));
    const QByteArray second = ReadAll(target);
    QVERIFY(first.size() > (64 << 10));
    QVERIFY(second.size() > (64 << 10));
    QVERIFY(first != second);

    const quint32 seed = Seed();
    qInfo("%s: TARNWICK_KILL_SEED=%u", qPrintable(mode), seed);
    QRandomGenerator random(seed);
    int midWrite = 0; // kills that left a new file behind: they hit a write in progress

    QProcess writer;
    writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    writer.start(QStringLiteral(KILLWRITER_PATH), {mode, folder, QStringLiteral("serve")});
    QVERIFY2(writer.waitForStarted(), qPrintable(writer.errorString()));
    // Kills fall anywhere in the first three writes.
    const qint64 writeUs = Ask(writer, "time").toLongLong();
    QVERIFY2(writeUs > 0, "the writes fail");
    const quint32 maxDelayUs = quint32(qMin<qint64>(3 * writeUs, 2'000'000));
    qInfo("%s: one write takes %lld us", qPrintable(mode), writeUs);

    for (int round = 0; round < kKills; ++round) {
        const qint64 pid = Ask(writer, "write").toLongLong();
        QVERIFY2(pid > 0, qPrintable(QStringLiteral("round %1: no writer").arg(round)));
        QThread::usleep(random.bounded(maxDelayUs));
        ::kill(pid_t(pid), SIGKILL);
        const QByteArray end = Ask(writer, "wait");
        QVERIFY2(end == "killed", qPrintable(QStringLiteral("round %1: the writer %2")
                                                 .arg(round)
                                                 .arg(QString::fromLatin1(end))));

        const QByteArray now = ReadAll(target);
        QVERIFY2(
            now == first || now == second,
            qPrintable(
                QStringLiteral("round %1: %2 bytes, neither version").arg(round).arg(now.size())));

        QStringList others = Entries(folder);
        others.removeOne(fileName);
        for (const QString& name : mayStay)
            others.removeOne(name);
        if (!others.isEmpty())
            ++midWrite;

        // What the next start does.
        RemoveLeftoversBeside(target, 0);
        others = Entries(folder);
        others.removeOne(fileName);
        for (const QString& name : mayStay)
            others.removeOne(name);
        QVERIFY2(others.isEmpty(),
                 qPrintable(QStringLiteral("round %1 left %2").arg(round).arg(others.join(u' '))));
    }
    writer.closeWriteChannel();
    QVERIFY(writer.waitForFinished(10'000));
    qInfo("%s: %d of %d kills fell inside a write", qPrintable(mode), midWrite, kKills);
    // Where reading and parsing the old file takes most of a write's time, kills seldom
    // fall into the writing itself; the rounds still check every kill.
    if (midWrite == 0)
        qWarning("%s: no kill fell into the writing of the new file", qPrintable(mode));
}

QTEST_GUILESS_MAIN(TestKillWrite)
#include "tst_killwrite.moc"
