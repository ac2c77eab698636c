// The window's side of the update helper. The real helper against a local server: the old and
// expired control files are refused as in this process, and the serial the helper accepts is
// kept on this side. Helpers that are small shell scripts: one that is missing, ends, crashes,
// talks nonsense or names a file outside the program's folder gives a failure with a reason,
// and never a verified download.

#include "UpdateFixture.h"
#include "UpdaterProcess.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace tw;
using namespace tw::test;

namespace {

const QByteArray kOffer = R"({"event":"checked","id":1,"answered":true,"available":true,)"
                          R"("newVersion":"1.0.0.19","version":"1.0.0.19"})";

} // namespace

class TestUpdaterProcess : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        fx.Reset();
    }

    void oldFilesRefused_data() { OldFileRows(); }
    void oldFilesRefused() {
        const std::unique_ptr<Updater> updater = fx.ThroughHelper();
        CheckOldFileRow(fx, *updater);
    }

    void checkFailures_data() {
        QTest::addColumn<QByteArray>("script"); // empty: no helper at all
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << QByteArray() << "is missing";
        QTest::newRow("ends at once") << QByteArray("exit 3") << "ended with code 3";
        QTest::newRow("crashes") << QByteArray("read l; kill -SEGV $$") << "stopped unexpectedly";
        QTest::newRow("talks nonsense")
            << QByteArray("read l; echo hello; echo '{\"event\":'; exit 0") << "ended with code 0";
        // An answer to an earlier request (another id) is not this check's answer.
        QTest::newRow("answers another request")
            << QByteArray("read l; echo '" + QByteArray(kOffer).replace("\"id\":1", "\"id\":0") +
                          "'; exit 0")
            << "ended with code 0";
    }
    void checkFailures() {
        QFETCH(QByteArray, script);
        QFETCH(QString, reason);
        UpdaterProcess updater(Config(), script.isEmpty() ? dir->filePath("none") : Helper(script));
        QSignalSpy spy(&updater, &Updater::checked);
        updater.Check(QUrl(QStringLiteral("https://updates.example.org/x")));
        QVERIFY(spy.wait(5000));
        QCOMPARE(spy.count(), 1);
        const UpdateCheckResult result = spy.at(0).at(0).value<UpdateCheckResult>();
        QVERIFY(!result.available);
        QVERIFY2(result.reason.contains(reason), qPrintable(result.reason));
        QVERIFY(!updater.Busy());
    }

    // A helper that claims a verified download outside the program's folder: refused, and the
    // file it named is left alone.
    void downloadOutsideTheFolderRefused() {
        const QString outside = dir->filePath(QStringLiteral("elsewhere/Tarnwick.new"));
        QVERIFY(QDir().mkpath(QFileInfo(outside).path()));
        QFile f(outside);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("x") == 1);
        f.close();
        const QString target = dir->filePath(QStringLiteral("program/Tarnwick"));
        QVERIFY(QDir().mkpath(QFileInfo(target).path()));
        UpdaterProcess updater(
            Config(), Helper("read l; echo '" + kOffer +
                             "'; read l; echo '{\"event\":\"downloaded\",\"id\":2,\"ok\":true,"
                             "\"file\":\"" +
                             outside.toUtf8() + "\"}'; read l"));
        QSignalSpy checked(&updater, &Updater::checked);
        updater.Check(QUrl(QStringLiteral("https://updates.example.org/x")));
        QVERIFY(checked.wait(5000));
        QVERIFY(updater.LastCheck().available);
        QSignalSpy downloaded(&updater, &Updater::downloaded);
        updater.Download(target);
        QVERIFY(downloaded.wait(5000));
        QCOMPARE(downloaded.at(0).at(0).toBool(), false);
        QVERIFY(downloaded.at(0).at(1).toString().contains(QStringLiteral("outside")));
        QVERIFY(updater.DownloadFile().isEmpty());
        QString why;
        QVERIFY(!updater.Install(&why));
        QVERIFY(QFile::exists(outside));
    }

private:
    static UpdateConfig Config() {
        UpdateConfig c;
        c.publicKey = QByteArray(32, '\1');
        c.ownVersion = QStringLiteral("1.0.0.18");
        return c;
    }

    QString Helper(const QByteArray& body) {
        const QString path = dir->filePath(QStringLiteral("helper.sh"));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write("#!/bin/sh\n" + body + "\n") < 0)
            qFatal("cannot write the helper script");
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        return path;
    }

    std::unique_ptr<QTemporaryDir> dir;
    UpdateFixture fx;
};

QTEST_GUILESS_MAIN(TestUpdaterProcess)
#include "tst_updater_process.moc"
