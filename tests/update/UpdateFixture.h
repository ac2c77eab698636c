#pragma once
// Shared set-up of the updater tests: a key pair of the test's own, a local server offering
// a control file and an executable, and an "installed" executable in a temporary folder.

#include "ControlFile.h"
#include "FakeUpdateSerialStore.h"
#include "TestHttpServer.h"
#include "UpdaterProcess.h"
#include "WebUpdate.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace tw::test {

// Good: the current format with the old signature too, as the release tool writes it;
// OldFormat: only the old signature, as servers wrote before serials and expiry times.
enum class Signature { None, Bad, Malformed, Good, OldFormat };

inline constexpr qint64 kOfferedSerial = 100;

struct UpdateFixture {
    QByteArray pub;
    QByteArray sec;
    QByteArray otherSec;
    std::unique_ptr<TestHttpServer> server;
    std::shared_ptr<FakeUpdateSerialStore> serials;
    std::unique_ptr<QTemporaryDir> dir;
    QString exe;
    QByteArray oldBytes = "#!/bin/sh\necho old program 1.0.0.18\n";
    QByteArray newBytes;

    UpdateFixture() {
        QByteArray otherPub;
        if (!NewUpdateKeyPair(&pub, &sec) || !NewUpdateKeyPair(&otherPub, &otherSec))
            qFatal("libsodium did not start");
        newBytes.resize(300 * 1024);
        for (char& c : newBytes)
            c = char(QRandomGenerator::global()->generate());
    }

    // A fresh server and installed executable for every case.
    void Reset() {
        server = std::make_unique<TestHttpServer>();
        serials = std::make_shared<FakeUpdateSerialStore>();
        dir = std::make_unique<QTemporaryDir>();
        exe = dir->path() + QStringLiteral("/Tarnwick");
        QFile f(exe);
        if (!f.open(QIODevice::WriteOnly) || f.write(oldBytes) != oldBytes.size())
            qFatal("cannot write the test executable");
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                         QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                         QFileDevice::ExeOther);
    }

    UpdateConfig Config(int checkMs = 2000, int stallMs = 2000) const {
        UpdateConfig c;
        c.publicKey = pub;
        c.ownVersion = QStringLiteral("1.0.0.18");
        c.checkTimeoutMs = checkMs;
        c.stallTimeoutMs = stallMs;
        c.serials = serials;
        return c;
    }

    // The updater working in this process, and the one the window uses: the real update
    // helper, built beside the program.
    std::unique_ptr<Updater> InProcess(int checkMs = 2000, int stallMs = 2000) const {
        return std::make_unique<WebUpdate>(Config(checkMs, stallMs));
    }
    std::unique_ptr<Updater> ThroughHelper(int checkMs = 2000, int stallMs = 2000) const {
        return std::make_unique<UpdaterProcess>(Config(checkMs, stallMs),
                                                QStringLiteral(TARNWICK_UPDATE_HELPER));
    }

    UpdateInfo Offer(const QString& version) const {
        UpdateInfo info;
        info.version = version;
        info.url = server->url(QStringLiteral("/files/Tarnwick-") + version);
        info.size = newBytes.size();
        info.sha256 = QCryptographicHash::hash(newBytes, QCryptographicHash::Sha256);
        info.serial = kOfferedSerial;
        info.expires = QDateTime::currentDateTimeUtc().addDays(1);
        return info;
    }

    // Serves a control file for `info` with the given signature, and the executable.
    void Serve(const UpdateInfo& info, Signature signature = Signature::Good,
               TestHttpServer::Response exeResponse = {}) {
        QByteArray file;
        switch (signature) {
        case Signature::None:
            file = WriteControlFile(info, QByteArray(), false);
            break;
        case Signature::Bad:
            file = WriteControlFile(info, otherSec);
            break;
        case Signature::Malformed:
            file = WriteControlFile(info, "c2lnbmF0dXJl", true);
            break;
        case Signature::Good:
            file = WriteControlFile(info, sec);
            break;
        case Signature::OldFormat: {
            UpdateInfo old = info;
            old.format = ControlFormat::Old;
            file = WriteControlFile(old, sec);
            break;
        }
        }
        server->set(kControlFilePath, file);
        if (exeResponse.body.isEmpty() && exeResponse.status == 200)
            exeResponse.body = newBytes;
        server->set(info.url.path(), exeResponse);
    }

    QUrl ControlUrl() const { return server->url(kControlFilePath); }

    QByteArray Installed() const {
        QFile f(exe);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Nothing but the executable is left in its folder (no temporary download).
    QStringList FolderEntries() const {
        return QDir(dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
};

inline UpdateCheckResult RunCheck(Updater& updater, const QUrl& url) {
    QSignalSpy spy(&updater, &Updater::checked);
    updater.Check(url);
    if (!spy.wait(15000))
        qFatal("the check did not end");
    return updater.LastCheck();
}

// Downloads; returns the reason of a failure (empty on success).
inline QString RunDownload(Updater& updater, const QString& target, bool* ok) {
    QSignalSpy spy(&updater, &Updater::downloaded);
    updater.Download(target);
    if (!spy.wait(15000))
        qFatal("the download did not end");
    *ok = spy.at(0).at(0).toBool();
    return spy.at(0).at(1).toString();
}

// A server or mirror keeping an old signed file: refused once it expired, or once a newer one
// was seen; the serial of a believed file is kept. The rows, and one row's check with
// `updater` (in this process or through the update helper).
inline void OldFileRows() {
    QTest::addColumn<Signature>("signature");
    QTest::addColumn<qint64>("expiresInSeconds");
    QTest::addColumn<qint64>("lastSerial"); // kept from an earlier run; -1: cannot be read
    QTest::addColumn<QString>("reason");    // empty: believed
    QTest::addColumn<qint64>("keptSerial"); // afterwards
    const qint64 offered = kOfferedSerial;
    QTest::newRow("first current file")
        << Signature::Good << qint64(3600) << qint64(0) << "" << offered;
    QTest::newRow("newer than the kept serial")
        << Signature::Good << qint64(3600) << offered - 1 << "" << offered;
    QTest::newRow("the same file again")
        << Signature::Good << qint64(3600) << offered << "" << offered;
    QTest::newRow("expired") << Signature::Good << qint64(-3600) << qint64(0) << "expired on"
                             << qint64(0);
    QTest::newRow("lower serial") << Signature::Good << qint64(3600) << offered + 1
                                  << "is lower than" << offered + 1;
    // Servers not yet signing serials keep updating the programs that never saw one.
    QTest::newRow("old format, no serial seen")
        << Signature::OldFormat << qint64(0) << qint64(0) << "" << qint64(0);
    QTest::newRow("old format after a serial")
        << Signature::OldFormat << qint64(0) << offered << "old format" << offered;
    // A kept serial that cannot be read is no "none seen": nothing is believed until it reads.
    const QString unreadable = QStringLiteral("cannot be read");
    QTest::newRow("kept serial unreadable")
        << Signature::Good << qint64(3600) << qint64(-1) << unreadable << qint64(0);
    QTest::newRow("kept serial unreadable, old format")
        << Signature::OldFormat << qint64(0) << qint64(-1) << unreadable << qint64(0);
}

inline void CheckOldFileRow(UpdateFixture& fx, Updater& updater) {
    QFETCH(Signature, signature);
    QFETCH(qint64, expiresInSeconds);
    QFETCH(qint64, lastSerial);
    QFETCH(QString, reason);
    QFETCH(qint64, keptSerial);
    UpdateInfo info = fx.Offer(QStringLiteral("1.0.0.19"));
    info.expires = QDateTime::currentDateTimeUtc().addSecs(expiresInSeconds);
    fx.Serve(info, signature);
    fx.serials->serial = qMax<qint64>(0, lastSerial);
    fx.serials->unreadable = lastSerial < 0;
    const UpdateCheckResult check = RunCheck(updater, fx.ControlUrl());
    QCOMPARE(check.available, reason.isEmpty());
    QCOMPARE(check.answered, reason.isEmpty());
    QVERIFY2(check.reason.contains(reason), qPrintable(check.reason));
    QCOMPARE(fx.serials->serial, keptSerial);
    QVERIFY(fx.serials->writes <= 1);
    if (!reason.isEmpty()) {
        QVERIFY(check.newVersionText.isEmpty());
        return;
    }
    bool ok = false;
    const QString why = RunDownload(updater, fx.exe, &ok);
    QString installReason;
    QVERIFY2(ok && updater.Install(&installReason), qPrintable(why + installReason));
    QCOMPARE(fx.Installed(), fx.newBytes);
}

} // namespace tw::test
