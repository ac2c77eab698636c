// The program itself, started in a fresh home: the archives packed into its executable are
// unpacked into Documents/Tarnwick on first use and the unpacked tools run; a second start
// touches nothing; a missing OpenOCD key file brings back only OpenOCD.

#include "TestHome.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

using namespace tw::test;

namespace {

const QString kProgram = QStringLiteral(TARNWICK_EXE);

QStringList KeyFiles() {
    return {"OpenOCD/bin/openocd", "OpenOCD/scripts/interface/stlink.cfg",
            "OpenOCD/scripts/board/VRD_STM32F413VTGx.cfg", "tools/bin/arm-none-eabi-size"};
}

} // namespace

class TestToolsE2e : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() {
        home = ThrowawayHome() + "/run";
        RemoveInTestHome(home);
        QVERIFY(QDir().mkpath(home));
        installDir = home + "/Documents/Tarnwick/";
    }

    void unpacksOnceAndRepairsOnlyWhatIsMissing() {
        // First start: everything is unpacked and no archive is left behind.
        RunUntil([this] {
            for (const QString& key : KeyFiles())
                if (!QFileInfo::exists(installDir + key))
                    return false;
            return QDir(installDir).entryList({"*.zip"}, QDir::Files).isEmpty();
        });
        QCOMPARE(QDir(installDir).entryList({"*.zip", "*.XXXXXX"}, QDir::Files), QStringList());
        QVERIFY(Runs(installDir + "tools/bin/arm-none-eabi-size").contains("GNU size"));
        QVERIFY(Runs(installDir + "OpenOCD/bin/openocd").contains("Open On-Chip Debugger"));
        QFile board(installDir + "OpenOCD/scripts/board/VRD_STM32F413VTGx.cfg");
        QVERIFY(board.open(QIODevice::ReadOnly));
        const QByteArray script = board.readAll();
        QCOMPARE(script.count("\r\n"), 9);
        QVERIFY(script.startsWith("#source [find interface/stlink-v2-1.cfg]\r\n"));
        QVERIFY(script.endsWith("#tpiu config external uart off 72000000 2000000"));

        // Second start: nothing is written again.
        const QDateTime sizeTime = Modified("tools/bin/arm-none-eabi-size");
        const QDateTime ocdTime = Modified("OpenOCD/bin/openocd");
        QTest::qWait(1100); // so that a rewrite would show in the times
        RunFor(4000);
        QCOMPARE(Modified("tools/bin/arm-none-eabi-size"), sizeTime);
        QCOMPARE(Modified("OpenOCD/bin/openocd"), ocdTime);

        // Without OpenOCD's interface script only OpenOCD is unpacked again.
        QVERIFY(QFile::remove(installDir + "OpenOCD/scripts/interface/stlink.cfg"));
        RunUntil([this] {
            return QFileInfo::exists(installDir + "OpenOCD/scripts/interface/stlink.cfg") &&
                   !QFileInfo::exists(installDir + "OpenOCD.zip");
        });
        QVERIFY(Modified("OpenOCD/bin/openocd") > ocdTime);
        QTest::qWait(1500); // the tools part would come a second later
        QCOMPARE(Modified("tools/bin/arm-none-eabi-size"), sizeTime);
    }

private:
    QDateTime Modified(const QString& rel) const {
        return QFileInfo(installDir + rel).lastModified();
    }

    static QString Runs(const QString& tool) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(tool, {"--version"});
        p.waitForFinished(10000);
        return QString::fromLocal8Bit(p.readAll());
    }

    void Start(QProcess& p) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home);
        env.insert("XDG_CONFIG_HOME", home + "/.config");
        env.insert("XDG_DOCUMENTS_DIR", home + "/Documents");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(home);
        p.start(kProgram, {});
        QVERIFY(p.waitForStarted());
    }

    static void Stop(QProcess& p) {
        p.terminate();
        if (!p.waitForFinished(3000)) {
            p.kill();
            p.waitForFinished(3000);
        }
    }

    void RunUntil(const std::function<bool()>& done) {
        QProcess p;
        Start(p);
        bool ok = false;
        for (int i = 0; i < 300 && !ok; ++i) {
            QTest::qWait(50);
            ok = done();
        }
        Stop(p);
        QVERIFY2(ok, "the tools were not unpacked within 15 s");
    }

    void RunFor(int ms) {
        QProcess p;
        Start(p);
        QTest::qWait(ms);
        QCOMPARE(p.state(), QProcess::Running);
        Stop(p);
    }

    QString home;
    QString installDir;
};

QTEST_MAIN(TestToolsE2e)
#include "tst_tools_e2e.moc"
