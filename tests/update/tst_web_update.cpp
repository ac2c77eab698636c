// The updater against a local server: only a good signature with a newer version installs;
// every other answer, a broken download or an absent server leaves the program as it was.

#include "UpdateFixture.h"

#include <QElapsedTimer>
#include <QTcpServer>

using namespace tw;
using namespace tw::test;

class TestWebUpdate : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { fx.Reset(); }

    void signatureAndVersion_data() {
        QTest::addColumn<Signature>("signature");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("reason"); // empty: installs
        const struct {
            const char* name;
            Signature sig;
            const char* why;
        } sigs[] = {{"no signature", Signature::None, "not signed"},
                    {"bad signature", Signature::Bad, "does not verify"},
                    {"malformed signature", Signature::Malformed, "malformed"},
                    {"good signature", Signature::Good, nullptr}};
        const struct {
            const char* name;
            const char* version;
        } versions[] = {{"older", "1.0.0.17"}, {"same", "1.0.0.18"}, {"newer", "1.0.0.19"}};
        for (const auto& s : sigs)
            for (const auto& v : versions) {
                const bool newer = QByteArray(v.name) == "newer";
                const QString why = s.why ? QString::fromLatin1(s.why)
                                          : (newer ? QString() : QStringLiteral("not newer"));
                QTest::addRow("%s, %s", s.name, v.name)
                    << s.sig << QString::fromLatin1(v.version) << why;
            }
    }
    void signatureAndVersion() {
        QFETCH(Signature, signature);
        QFETCH(QString, version);
        QFETCH(QString, reason);
        fx.Serve(fx.Offer(version), signature);
        WebUpdate updater(fx.Config());
        const UpdateCheckResult check = RunCheck(updater, fx.ControlUrl());
        QCOMPARE(check.available, reason.isEmpty());
        // Only a verified control file reports its version.
        QCOMPARE(check.newVersionText, signature == Signature::Good ? version : QString());

        bool ok = false;
        const QString why = RunDownload(updater, fx.exe, &ok);
        QString installReason;
        const bool installed = ok && updater.Install(&installReason);
        if (reason.isEmpty()) {
            QVERIFY2(installed, qPrintable(why + installReason));
            QCOMPARE(fx.Installed(), fx.newBytes);
            QVERIFY(QFileInfo(fx.exe).isExecutable());
            QCOMPARE(fx.server->requests(fx.Offer(version).url.path()), 1);
        } else {
            QVERIFY(!installed);
            QVERIFY2(check.reason.contains(reason), qPrintable(check.reason));
            QCOMPARE(fx.Installed(), fx.oldBytes);
            // Nothing unverified is even fetched.
            QCOMPARE(fx.server->requests(fx.Offer(version).url.path()), 0);
        }
        QCOMPARE(fx.FolderEntries(), QStringList{QStringLiteral("Tarnwick")});
    }

    void brokenDownload_data() {
        QTest::addColumn<qint64>("announcedSize"); // -1: the real size
        QTest::addColumn<bool>("otherHash");
        QTest::addColumn<int>("status");
        QTest::addColumn<qint64>("sendOnly");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<QString>("reason");
        QTest::newRow("interrupted") << qint64(-1) << false << 200 << qint64(100000) << false << "";
        QTest::newRow("larger than announced")
            << qint64(1000) << false << 200 << qint64(-1) << false << "bytes";
        QTest::newRow("smaller than announced")
            << qint64(400 * 1024) << false << 200 << qint64(-1) << false << "bytes";
        QTest::newRow("other content")
            << qint64(-1) << true << 200 << qint64(-1) << false << "SHA-256";
        QTest::newRow("not found") << qint64(-1) << false << 404 << qint64(-1) << false << "404";
        QTest::newRow("server stops answering")
            << qint64(-1) << false << 200 << qint64(-1) << true << "";
    }
    void brokenDownload() {
        QFETCH(qint64, announcedSize);
        QFETCH(bool, otherHash);
        QFETCH(int, status);
        QFETCH(qint64, sendOnly);
        QFETCH(bool, silent);
        QFETCH(QString, reason);
        UpdateInfo info = fx.Offer(QStringLiteral("1.0.0.19"));
        if (announcedSize >= 0)
            info.size = announcedSize;
        if (otherHash)
            info.sha256 = QCryptographicHash::hash("other", QCryptographicHash::Sha256);
        TestHttpServer::Response exe;
        exe.status = status;
        exe.body = status == 200 ? fx.newBytes : QByteArray("gone");
        exe.sendOnly = sendOnly;
        exe.silent = silent;
        fx.Serve(info, Signature::Good, exe);

        WebUpdate updater(fx.Config());
        QVERIFY(RunCheck(updater, fx.ControlUrl()).available);
        bool ok = true;
        const QString why = RunDownload(updater, fx.exe, &ok);
        QVERIFY(!ok);
        QVERIFY2(!why.isEmpty(), "no reason given");
        QVERIFY2(why.contains(reason), qPrintable(why));
        QString installReason;
        QVERIFY(!updater.Install(&installReason));
        QCOMPARE(fx.Installed(), fx.oldBytes);
        QCOMPARE(fx.FolderEntries(), QStringList{QStringLiteral("Tarnwick")});
    }

    void checkFailures_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("nobody listens") << "closed";
        QTest::newRow("no control file") << "404";
        QTest::newRow("control file too large") << "large";
        QTest::newRow("plain http to another host") << "http";
        QTest::newRow("redirect to plain http elsewhere") << "redirect";
    }
    void checkFailures() {
        QFETCH(QString, kind);
        QUrl url = fx.ControlUrl();
        QTcpServer closed;
        if (kind == QLatin1String("closed")) {
            closed.listen(QHostAddress::LocalHost);
            url.setPort(closed.serverPort());
            closed.close();
        } else if (kind == QLatin1String("large")) {
            fx.server->set(kControlFilePath, QByteArray(kMaxControlFileSize + 10, '#'));
        } else if (kind == QLatin1String("http")) {
            url.setHost(QStringLiteral("updates.example.org"));
        } else if (kind == QLatin1String("redirect")) {
            TestHttpServer::Response r;
            r.status = 302;
            r.location = "http://updates.example.org/TARNWICK.INF";
            fx.server->set(kControlFilePath, r);
        }
        WebUpdate updater(fx.Config());
        const UpdateCheckResult check = RunCheck(updater, url);
        QVERIFY(!check.available);
        QVERIFY(check.newVersionText.isEmpty());
        QVERIFY(!check.reason.isEmpty());
        bool ok = true;
        RunDownload(updater, fx.exe, &ok);
        QVERIFY(!ok);
        QCOMPARE(fx.Installed(), fx.oldBytes);
    }

    void silentServerEndsWithinTheTimeLimit() {
        TestHttpServer::Response silent;
        silent.silent = true;
        fx.server->set(kControlFilePath, silent);
        WebUpdate updater(fx.Config(1000));
        int ticks = 0;
        QTimer tick;
        connect(&tick, &QTimer::timeout, [&ticks] { ++ticks; });
        tick.start(50);
        QElapsedTimer clock;
        clock.start();
        const UpdateCheckResult check = RunCheck(updater, fx.ControlUrl());
        QVERIFY(!check.available);
        QVERIFY2(check.reason.contains(QStringLiteral("did not answer")), qPrintable(check.reason));
        QVERIFY(clock.elapsed() < 5000);
        // The event loop ran meanwhile.
        QVERIFY(ticks >= 5);
    }

    void targetFolderMissing() {
        fx.Serve(fx.Offer(QStringLiteral("1.0.0.19")));
        WebUpdate updater(fx.Config());
        QVERIFY(RunCheck(updater, fx.ControlUrl()).available);
        bool ok = true;
        const QString why =
            RunDownload(updater, fx.dir->path() + QStringLiteral("/no/Tarnwick"), &ok);
        QVERIFY(!ok);
        QVERIFY2(why.contains(QStringLiteral("cannot write")), qPrintable(why));
    }

    void failedRenameLeavesNothingBehind() {
        fx.Serve(fx.Offer(QStringLiteral("1.0.0.19")));
        WebUpdate updater(fx.Config());
        QVERIFY(RunCheck(updater, fx.ControlUrl()).available);
        // A folder where the program should be: the rename over it fails.
        const QString target = fx.dir->path() + QStringLiteral("/Busy");
        QVERIFY(QDir().mkpath(target + QStringLiteral("/inside")));
        bool ok = false;
        RunDownload(updater, target, &ok);
        QVERIFY(ok);
        QString reason;
        QVERIFY(!updater.Install(&reason));
        QVERIFY2(reason.contains(QStringLiteral("cannot replace")), qPrintable(reason));
        QVERIFY(QFileInfo(target).isDir());
        QCOMPARE(fx.FolderEntries(),
                 (QStringList{QStringLiteral("Busy"), QStringLiteral("Tarnwick")}));
        // A second install has nothing verified left.
        QVERIFY(!updater.Install(&reason));
    }

    void addressOfTheServerSetting_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("url"); // empty: refused
        QTest::newRow("https host")
            << "https://updates.example.org"
            << "https://updates.example.org/download/zolvane_updates/tarnwick/TARNWICK.INF";
        QTest::newRow("bare host means https")
            << "updates.example.org:8443/"
            << "https://updates.example.org:8443/download/zolvane_updates/tarnwick/TARNWICK.INF";
        QTest::newRow("path replaced")
            << "https://h.example/x?y#z"
            << "https://h.example/download/zolvane_updates/tarnwick/TARNWICK.INF";
        QTest::newRow("loopback http")
            << "http://127.0.0.1:8080"
            << "http://127.0.0.1:8080/download/zolvane_updates/tarnwick/TARNWICK.INF";
        QTest::newRow("loopback v6 http")
            << "http://[::1]:8080"
            << "http://[::1]:8080/download/zolvane_updates/tarnwick/TARNWICK.INF";
        QTest::newRow("plain http") << "http://updates.example.org"
                                    << "";
        QTest::newRow("localhost by name") << "http://localhost:8080"
                                           << "";
        QTest::newRow("other scheme") << "ftp://updates.example.org"
                                      << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void addressOfTheServerSetting() {
        QFETCH(QString, server);
        QFETCH(QString, url);
        QString reason;
        const QUrl got = ControlFileUrl(server, &reason);
        QCOMPARE(got.toString(), url);
        QCOMPARE(reason.isEmpty(), !url.isEmpty());
    }

private:
    UpdateFixture fx;
};

QTEST_GUILESS_MAIN(TestWebUpdate)
#include "tst_web_update.moc"
