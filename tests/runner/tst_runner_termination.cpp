// When the application closes during a tool run, polling stops and the tool keeps running.
// Kept apart from the other runner tests because the closing flag cannot be taken back.
#include "AppState.h"
#include "ProcessRunner.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

class TestRunnerTermination : public QObject {
    Q_OBJECT
private slots:
    void closingStopsPollingAndLeavesToolRunning();
};

void TestRunnerTermination::closingStopsPollingAndLeavesToolRunning() {
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString pidFile = tmp.filePath("pid");
    QStringList chunks;
    // The application closes once the tool has shown that it runs (not after a fixed time,
    // which a loaded machine may not give the tool to start in).
    const int code = tw::DefaultProcessRunner().RunCaptured(
        QStringLiteral(CHUNKGEN_PATH),
        {"pidfile", pidFile, "text", "started", "sleep", "10000", "text", "late"}, QString(),
        [&](const QString& chunk) {
            chunks << chunk;
            tw::RequestTermination();
        });
    QCOMPARE(code, -1);
    QCOMPARE(chunks, QStringList{"started"});

    QFile f(pidFile);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const pid_t pid = f.readAll().toInt();
    QVERIFY(pid > 0);
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    QVERIFY(stat.open(QIODevice::ReadOnly));
    const QByteArray fields = stat.readAll();
    QVERIFY2(fields.contains(") S ") || fields.contains(") R "), fields.constData());

    // Ours to end now; once it is gone it has been reaped.
    QCOMPARE(::kill(pid, SIGKILL), 0);
    QTRY_VERIFY(!QFile::exists(QStringLiteral("/proc/%1").arg(pid)));
}

QTEST_GUILESS_MAIN(TestRunnerTermination)
#include "tst_runner_termination.moc"
