// The updater against a local server: only a good signature on a current control file with a
// newer version installs; every other answer, a broken download, a full disk or an absent
// server leaves the program as it was and leaves no download behind.

#include "UpdateFixture.h"

#include <QElapsedTimer>
#include <QStorageInfo>
#include <QTcpServer>
#include <cerrno>
#include <cstring>
#include <sys/mount.h>

namespace {

// A port on this machine where nothing listens (taken, then let go).
quint16 ClosedLocalPort() {
    // QTcpServer::listen without a port lets the system choose a free one. Closing the server
    // again leaves a port where connections are refused.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

// A small tmpfs of its own, for a disk that fills up; needs the right to mount (root).
class TinyDisk {
public:
    // Mounts a tmpfs of the given size over the temporary folder. On failure, the strerror text is
    // kept for the skip message. If the temporary folder could not be made, no mount is tried, and
    // the flag and the error both stay empty.
    explicit TinyDisk(qint64 bytes) {
        if (!dir_.isValid())
            return;
        const QByteArray options = "size=" + QByteArray::number(bytes);
        if (::mount("tmpfs", QFile::encodeName(dir_.path()).constData(), "tmpfs", 0,
                    options.constData()) == 0)
            mounted_ = true;
        else
            error_ = QString::fromLocal8Bit(std::strerror(errno));
    }
    // MNT_DETACH unmounts even while files on the disk are still open. The destructor body runs
    // before dir_ is destroyed, so the folder is unmounted before QTemporaryDir removes it.
    ~TinyDisk() {
        if (mounted_)
            ::umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
    }
    bool Mounted() const { return mounted_; }
    QString Error() const { return error_; }
    QString Path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    bool mounted_ = false;
    QString error_;
};

// Writes into `path` until the disk refuses.
void FillDisk(const QString& path) {
    // Unbuffered sends each 4096-byte write straight to the file. The loop therefore stops at the
    // first refused write (0 or -1) instead of filling a buffer. The file is closed when filler
    // goes out of scope.
    QFile filler(path);
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return;
    const QByteArray block(4096, 'f');
    while (filler.write(block) > 0) {
    }
}

// Hidden files named like ".name.new-…", the form these tests look for as leftover downloads.
QStringList NewFilesIn(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral(".*.new-*")}, QDir::Files | QDir::Hidden);
}

} // namespace

using namespace tw;
using namespace tw::test;

class TestWebUpdate : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { fx.Reset(); }

    // Every signature kind meets every version, giving 4 × 3 = 12 rows. A signature problem gives
    // its own reason whatever the version. With a good signature only the newer version installs:
    // "good signature, same" expects "not newer", and "good signature, newer" expects an empty
    // reason.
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
    // The download and install are tried even after a refused check, to show that they fail too.
    // With an empty reason, the new bytes must be installed, executable and fetched exactly once.
    // Otherwise the executable must never be requested.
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
        // The && keeps Install from running unless the download succeeded.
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
        // Either way the folder ends with the program file alone, so no download is left behind.
        QCOMPARE(fx.FolderEntries(), QStringList{QStringLiteral("Tarnwick")});
    }

    void brokenDownload_data() {
        QTest::addColumn<qint64>("announcedSize"); // -1: the real size
        QTest::addColumn<bool>("otherHash");
        QTest::addColumn<int>("status");
        QTest::addColumn<qint64>("sendOnly");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("dripMs"); // one byte at a time, with a short overall deadline
        // An empty reason matches any text under QString::contains, so such rows only demand that
        // some reason is given. Here the body stops after 100000 bytes.
        QTest::newRow("interrupted")
            << qint64(-1) << false << 200 << qint64(100000) << false << "" << 0;
        // An announced size of 1000 bytes is exceeded by the real body; the next row announces 400
        // KiB, more than is sent.
        QTest::newRow("larger than announced")
            << qint64(1000) << false << 200 << qint64(-1) << false << "bytes" << 0;
        QTest::newRow("smaller than announced")
            << qint64(400 * 1024) << false << 200 << qint64(-1) << false << "bytes" << 0;
        // The offer carries the SHA-256 of "other", so the received bytes do not match it.
        QTest::newRow("other content")
            << qint64(-1) << true << 200 << qint64(-1) << false << "SHA-256" << 0;
        // A 404 sends "gone" as the body instead of the program.
        QTest::newRow("not found")
            << qint64(-1) << false << 404 << qint64(-1) << false << "404" << 0;
        QTest::newRow("server stops answering")
            << qint64(-1) << false << 200 << qint64(-1) << true << "" << 0;
        // Each byte restarts the stall limit; the overall deadline still ends it.
        QTest::newRow("server sends a byte at a time")
            << qint64(-1) << false << 200 << qint64(-1) << false << "too slowly" << 20;
    }
    void brokenDownload() {
        QFETCH(qint64, announcedSize);
        QFETCH(bool, otherHash);
        QFETCH(int, status);
        QFETCH(qint64, sendOnly);
        QFETCH(bool, silent);
        QFETCH(QString, reason);
        QFETCH(int, dripMs);
        UpdateInfo info = fx.Offer(QStringLiteral("1.0.0.19"));
        // -1 keeps the offer's own size; any other value replaces it.
        if (announcedSize >= 0)
            info.size = announcedSize;
        if (otherHash)
            info.sha256 = QCryptographicHash::hash("other", QCryptographicHash::Sha256);
        TestHttpServer::Response exe;
        exe.status = status;
        exe.body = status == 200 ? fx.newBytes : QByteArray("gone");
        exe.sendOnly = sendOnly;
        exe.silent = silent;
        exe.dripMs = dripMs;
        fx.Serve(info, Signature::Good, exe);

        UpdateConfig config = fx.Config();
        // For the byte-at-a-time row, the limits are tightened to a 300 ms grace and a required
        // rate of 2^40 bytes per second (1099511627776). A drip of one byte per 20 ms is far below
        // that rate, so the row expects "too slowly".
        if (dripMs) {
            config.downloadGraceMs = 300;
            config.downloadFloorBytesPerSecond = 1LL << 40;
        }
        WebUpdate updater(config);
        QVERIFY(RunCheck(updater, fx.ControlUrl()).available);
        // Starts as true, so the test passes only if RunDownload turns it to false.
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

    // Each reason is a list of parts that must all appear. %1 is replaced by the closed port,
    // which is only known at run time.
    void checkFailures_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("reason"); // parts the reason must hold; %1: a closed port
        QTest::newRow("nobody listens") << "closed" << QStringList{"Connection refused"};
        QTest::newRow("no control file") << "404" << QStringList{"404"};
        QTest::newRow("control file too large") << "large" << QStringList{"too large"};
        QTest::newRow("plain http to another host")
            << "http" << QStringList{"not an https address", "127.0.0.0/8, ::1 and localhost"};
        QTest::newRow("redirect to plain http elsewhere")
            << "redirect" << QStringList{"refused address"};
        // The redirect's own status is not the failure: the place and what went wrong there.
        QTest::newRow("redirect to a closed port")
            << "redirect closed"
            << QStringList{"redirected to http://127.0.0.1:%1/moved/TARNWICK.INF, which failed",
                           "Connection refused"};
        QTest::newRow("redirect to a missing file")
            << "redirect 404" << QStringList{"/moved/TARNWICK.INF, which failed", "404"};
    }
    void checkFailures() {
        QFETCH(QString, kind);
        QFETCH(QStringList, reason);
        QUrl url = fx.ControlUrl();
        // Taken for every row; only the closed and redirect-closed rows use it.
        const quint16 closedPort = ClosedLocalPort();
        TestHttpServer::Response redirect;
        redirect.status = 302;
        if (kind == QLatin1String("closed")) {
            // Nothing listens on this port, so the connection is refused.
            url.setPort(closedPort);
        } else if (kind == QLatin1String("404")) {
            // nothing served
        } else if (kind == QLatin1String("large")) {
            // Ten bytes past kMaxControlFileSize.
            fx.server->set(kControlFilePath, QByteArray(kMaxControlFileSize + 10, '#'));
        } else if (kind == QLatin1String("http")) {
            // A remote host over plain http is refused before any request is made. The reason
            // lists the loopback addresses that are allowed.
            url.setHost(QStringLiteral("updates.example.org"));
        } else if (kind == QLatin1String("redirect")) {
            redirect.location = "http://updates.example.org/TARNWICK.INF";
        } else if (kind == QLatin1String("redirect closed")) {
            redirect.location =
                "http://127.0.0.1:" + QByteArray::number(closedPort) + "/moved/TARNWICK.INF";
        } else if (kind == QLatin1String("redirect 404")) {
            // A relative location stays on the local server, which serves nothing at /moved and so
            // answers 404.
            redirect.location = "/moved/TARNWICK.INF";
        }
        // Only the redirect rows put a 302 on the control file path; the 404 row leaves that path
        // unserved.
        if (!redirect.location.isEmpty())
            fx.server->set(kControlFilePath, redirect);
        WebUpdate updater(fx.Config());
        const UpdateCheckResult check = RunCheck(updater, url);
        QVERIFY(!check.available);
        QVERIFY(!check.answered);
        QVERIFY(check.newVersionText.isEmpty());
        for (const QString& part : reason)
            QVERIFY2(check.reason.contains(
                         QString(part).replace(QStringLiteral("%1"), QString::number(closedPort))),
                     qPrintable(check.reason));
        // The reason names where the redirect led and what failed there, not the 302 status
        // itself.
        QVERIFY2(!check.reason.contains(QStringLiteral("answered 302")), qPrintable(check.reason));
        bool ok = true;
        // A download after the failed check fails too and leaves the program unchanged.
        RunDownload(updater, fx.exe, &ok);
        QVERIFY(!ok);
        QCOMPARE(fx.Installed(), fx.oldBytes);
    }

    // The executable's URL answers with a redirect to a closed local port. The failure message
    // must name that target and the refused connection.
    void redirectedDownloadThatFailsSaysWhere() {
        const quint16 closedPort = ClosedLocalPort();
        TestHttpServer::Response redirect;
        redirect.status = 302;
        redirect.location = "http://127.0.0.1:" + QByteArray::number(closedPort) + "/mirror/T";
        fx.Serve(fx.Offer(QStringLiteral("1.0.0.19")), Signature::Good, redirect);
        WebUpdate updater(fx.Config());
        QVERIFY(RunCheck(updater, fx.ControlUrl()).available);
        bool ok = true;
        const QString why = RunDownload(updater, fx.exe, &ok);
        QVERIFY(!ok);
        QVERIFY2(why.contains(QStringLiteral("redirected to http://127.0.0.1:%1/mirror/T, which "
                                             "failed: Connection refused")
                                  .arg(closedPort)),
                 qPrintable(why));
        QCOMPARE(fx.FolderEntries(), QStringList{QStringLiteral("Tarnwick")});
    }

    // A server or mirror keeping an old signed file: refused once it expired, or once a newer
    // one was seen; the serial of a believed file is kept. (The same through the update helper:
    // tst_updater_process.)
    void oldFilesRefused_data() { OldFileRows(); }
    // Runs the shared rows from OldFileRows through CheckOldFileRow with the in-process updater.
    void oldFilesRefused() {
        const std::unique_ptr<Updater> updater = fx.InProcess();
        CheckOldFileRow(fx, *updater);
    }

    // The executable arrives in 64 KiB pieces, 20 ms apart. At each progress signal, the download
    // file's size on disk equals the bytes received so far, so every piece is written before
    // progress is reported. The file lies in the program's folder.
    void downloadIsWrittenBesideAsItArrives() {
        TestHttpServer::Response pieces;
        pieces.dripMs = 20;
        pieces.dripBytes = 64 * 1024;
        fx.Serve(fx.Offer(QStringLiteral("1.0.0.19")), Signature::Good, pieces);
        WebUpdate updater(fx.Config());
        QVERIFY(RunCheck(updater, fx.ControlUrl()).available);
        QList<qint64> onDisk;
        QList<qint64> received;
        connect(&updater, &WebUpdate::progress, this, [&](qint64 got, qint64) {
            received << got;
            onDisk << QFileInfo(updater.DownloadFile()).size();
        });
        bool ok = false;
        RunDownload(updater, fx.exe, &ok);
        QVERIFY(ok);
        // More than one progress report is needed for the size comparison to show writing as the
        // data arrives.
        QVERIFY(received.size() > 1);
        QCOMPARE(onDisk, received);
        QCOMPARE(QFileInfo(updater.DownloadFile()).absolutePath(), fx.dir->path());
        QCOMPARE(fx.Installed(), fx.oldBytes); // nothing renamed before the install
        // Given up after the download: the new file goes.
        updater.Abort();
        QCOMPARE(fx.FolderEntries(), QStringList{QStringLiteral("Tarnwick")});
        QString reason;
        // After Abort the verified download is gone, so Install has nothing to put in place.
        QVERIFY(!updater.Install(&reason));
        QCOMPARE(fx.Installed(), fx.oldBytes);
    }

    // A 64 KiB disk has too little room for the download from the start. A 4 MiB disk is filled by
    // FillDisk once the download has begun.
    void fullDisk_data() {
        QTest::addColumn<qint64>("diskBytes");
        QTest::addColumn<bool>("fillDuringDownload");
        QTest::newRow("too little room before the download") << qint64(64 * 1024) << false;
        QTest::newRow("disk fills during the download") << qint64(4 * 1024 * 1024) << true;
    }
    void fullDisk() {
        QFETCH(qint64, diskBytes);
        QFETCH(bool, fillDuringDownload);
        TinyDisk disk(diskBytes);
        // Skipped rather than failed when the tmpfs cannot be mounted, as happens without root.
        if (!disk.Mounted())
            QSKIP(qPrintable(QStringLiteral("a tmpfs of its own needs root: ") + disk.Error()));
        const QString exe = disk.Path() + QStringLiteral("/Tarnwick");
        QString written;
        // The old program goes onto the small disk, so the download is written beside it there.
        QVERIFY2(InstallExecutable(exe, fx.oldBytes, &written), qPrintable(written));
        TestHttpServer::Response pieces;
        pieces.dripMs = 20;
        pieces.dripBytes = 64 * 1024;
        fx.Serve(fx.Offer(QStringLiteral("1.0.0.19")), Signature::Good, pieces);
        WebUpdate updater(fx.Config());
        QVERIFY(RunCheck(updater, fx.ControlUrl()).available);
        if (fillDuringDownload)
            connect(&updater, &WebUpdate::progress, this, [&disk](qint64 got, qint64) {
                // While no more than 64 KiB has arrived, a progress report takes the rest of the
                // disk with a filler file.
                if (got <= 64 * 1024)
                    FillDisk(disk.Path() + QStringLiteral("/filler"));
            });
        bool ok = true;
        const QString why = RunDownload(updater, exe, &ok);
        QVERIFY(!ok);
        // The reason carries the system's text for running out of space, not Qt's generic "Unknown
        // error".
        QVERIFY2(why.contains(QStringLiteral("No space left on device")), qPrintable(why));
        QVERIFY2(!why.contains(QStringLiteral("Unknown error")), qPrintable(why));
        // The partial download is removed from the full disk.
        QVERIFY(NewFilesIn(disk.Path()).isEmpty());
        QFile installed(exe);
        QVERIFY(installed.open(QIODevice::ReadOnly));
        QCOMPARE(installed.readAll(), fx.oldBytes);
    }

    // The control file request never gets an answer. With Config(1000), the check must give up
    // within 5 s with "did not answer". Meanwhile, a 50 ms ticker shows that the event loop kept
    // running: 5 ticks mean at least 250 ms of it.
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

    // The target lies in a folder that does not exist, so there is nowhere beside it to write the
    // download.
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

    // The download succeeds, but the target is a non-empty folder, so putting the file in its
    // place fails with "cannot replace". The folder survives and no download is left next to it.
    // The verified file is dropped, so a second Install fails as well.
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
        // Accepted when the name resolves to loopback addresses only, as it does here.
        QTest::newRow("localhost by name")
            << "http://localhost:8080"
            << "http://localhost:8080/download/zolvane_updates/tarnwick/TARNWICK.INF";
        QTest::newRow("anywhere in 127/8")
            << "http://127.1.2.3:8080"
            << "http://127.1.2.3:8080/download/zolvane_updates/tarnwick/TARNWICK.INF";
        // A name that only begins with localhost is refused.
        QTest::newRow("a name beginning with localhost") << "http://localhost.example.org"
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
        // The reason is empty exactly when a URL is returned.
        QCOMPARE(reason.isEmpty(), !url.isEmpty());
        // A refused plain http setting also states which addresses plain http is allowed for.
        if (server.startsWith(QLatin1String("http://")) && url.isEmpty())
            QVERIFY2(reason.contains(QStringLiteral("plain http is accepted only for this "
                                                    "machine: 127.0.0.0/8, ::1 and localhost")),
                     qPrintable(reason));
    }

    // The setting names the test server as localhost, which resolves to loopback here. A plain
    // http check therefore reaches the server and finds the offered update.
    void checkThroughLocalhost() {
        fx.Serve(fx.Offer(QStringLiteral("1.0.0.19")));
        QString reason;
        const QUrl url =
            ControlFileUrl(QStringLiteral("http://localhost:%1").arg(fx.server->port()), &reason);
        QVERIFY2(url.isValid(), qPrintable(reason));
        WebUpdate updater(fx.Config());
        const UpdateCheckResult check = RunCheck(updater, url);
        QVERIFY2(check.available, qPrintable(check.reason));
    }

private:
    // Reset before each test by init.
    UpdateFixture fx;
};

// QTEST_GUILESS_MAIN creates a QCoreApplication: the updater needs an event loop but no widgets.
QTEST_GUILESS_MAIN(TestWebUpdate)
#include "tst_web_update.moc"
