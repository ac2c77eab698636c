// Which project a firmware file belongs to: the IDE's layout, a project folder given by the
// user, and files that have none.

#include "FirmwareProject.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using tw::FirmwareProject;
using tw::ProjectOfFirmware;

class TestFirmwareProject : public QObject {
    Q_OBJECT

    QTemporaryDir root_;

    void Touch(const QString& rel) {
        const QString path = root_.filePath(rel);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }

private slots:
    void initTestCase() {
        QVERIFY(root_.isValid());
        // An IDE project, a project whose build went to a folder two levels down, a loose file,
        // a folder named like the project file, and a folder with spaces and Polish letters.
        Touch(QStringLiteral("Blink/.cproject"));
        Touch(QStringLiteral("Blink/Release/Blink.elf"));
        Touch(QStringLiteral("Deep/.cproject"));
        Touch(QStringLiteral("Deep/out/Debug/Deep.hex"));
        Touch(QStringLiteral("loose/fw.bin"));
        QDir().mkpath(root_.filePath(QStringLiteral("Fake/.cproject")));
        Touch(QStringLiteral("Fake/Release/Fake.elf"));
        Touch(QStringLiteral("Zażółć gęślą/.cproject"));
        Touch(QStringLiteral("Zażółć gęślą/Debug/app.v2.elf"));
    }

    void project_data() {
        QTest::addColumn<QString>("firmware");
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("projectDir"); // relative to the root; "-": refused
        QTest::addColumn<QString>("buildConfig");
        QTest::addColumn<QString>("buildBase");

        QTest::newRow("IDE layout") << "Blink/Release/Blink.elf"
                                    << ""
                                    << "Blink"
                                    << "Release"
                                    << "Blink/Release/Blink";
        QTest::newRow("two levels down: none above") << "Deep/out/Debug/Deep.hex"
                                                     << ""
                                                     << ""
                                                     << "Debug"
                                                     << "Deep/out/Debug/Deep";
        QTest::newRow("two levels down, given") << "Deep/out/Debug/Deep.hex"
                                                << "Deep"
                                                << "Deep"
                                                << "Debug"
                                                << "Deep/out/Debug/Deep";
        QTest::newRow("loose file") << "loose/fw.bin"
                                    << ""
                                    << ""
                                    << "loose"
                                    << "loose/fw";
        QTest::newRow("given folder without a project file") << "loose/fw.bin"
                                                             << "loose"
                                                             << "-"
                                                             << ""
                                                             << "";
        QTest::newRow("a folder named .cproject is no project file") << "Fake/Release/Fake.elf"
                                                                     << ""
                                                                     << ""
                                                                     << "Release"
                                                                     << "Fake/Release/Fake";
        QTest::newRow("given folder whose .cproject is a folder") << "Fake/Release/Fake.elf"
                                                                  << "Fake"
                                                                  << "-"
                                                                  << ""
                                                                  << "";
        QTest::newRow("dots in the name, Polish folder") << "Zażółć gęślą/Debug/app.v2.elf"
                                                         << ""
                                                         << "Zażółć gęślą"
                                                         << "Debug"
                                                         << "Zażółć gęślą/Debug/app.v2";
    }

    void project() {
        QFETCH(QString, firmware);
        QFETCH(QString, given);
        QFETCH(QString, projectDir);
        QFETCH(QString, buildConfig);
        QFETCH(QString, buildBase);
        const QDir root(root_.path());
        QString error;
        const auto p = ProjectOfFirmware(
            root.filePath(firmware), given.isEmpty() ? QString() : root.filePath(given), &error);
        if (projectDir == QLatin1String("-")) {
            QVERIFY(!p);
            QVERIFY2(error.contains(QLatin1String(".cproject")) && error.contains(given),
                     qPrintable(error));
            return;
        }
        QVERIFY2(p, qPrintable(error));
        QCOMPARE(p->firmwareFile, root.filePath(firmware));
        QCOMPARE(p->buildBase, root.filePath(buildBase));
        QCOMPARE(p->buildConfig, buildConfig);
        QCOMPARE(p->HasProject(), !projectDir.isEmpty());
        if (projectDir.isEmpty())
            return;
        QCOMPARE(p->projectDir, root.filePath(projectDir));
        QCOMPARE(p->projectFile, root.filePath(projectDir + QStringLiteral("/.cproject")));
        QCOMPARE(p->projectName, QFileInfo(projectDir).fileName());
    }

    // A relative firmware path is taken from the current folder, as a shell user means it.
    void relativePath() {
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(root_.filePath(QStringLiteral("Blink"))));
        const auto p = ProjectOfFirmware(QStringLiteral("Release/Blink.elf"), {}, nullptr);
        QDir::setCurrent(before);
        QVERIFY(p);
        QCOMPARE(p->projectDir, root_.filePath(QStringLiteral("Blink")));
        QCOMPARE(p->firmwareFile, root_.filePath(QStringLiteral("Blink/Release/Blink.elf")));
    }
};

QTEST_GUILESS_MAIN(TestFirmwareProject)
#include "tst_firmwareproject.moc"
