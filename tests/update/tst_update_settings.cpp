// The window's update settings: the version the updater compares (every "ver." taken out of
// the version text), the built-in key, and the kept serial read and written through the
// program's settings.

#include "UpdateSettings.h"

#include <QtTest>

using namespace tw;

class TestUpdateSettings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each exact, case-sensitive "ver." is removed wherever it occurs: "ver.1.ver.2" becomes
    // "1.2", while "Ver.1.0" stays as it is.
    void ownVersion_data() {
        QTest::addColumn<QString>("versionText");
        QTest::addColumn<QString>("dotted");
        QTest::newRow("program version") << "ver.1.0.0.18"
                                         << "1.0.0.18";
        QTest::newRow("no version carried") << ""
                                            << "";
        QTest::newRow("without the prefix") << "1.0.0.18"
                                            << "1.0.0.18";
        QTest::newRow("every prefix goes") << "ver.1.ver.2"
                                           << "1.2";
        QTest::newRow("case kept") << "Ver.1.0"
                                   << "Ver.1.0";
    }
    void ownVersion() {
        QFETCH(QString, versionText);
        QFETCH(QString, dotted);
        QCOMPARE(DottedOwnVersion(versionText), dotted);
        // ProgramUpdateConfig puts the same stripped text into ownVersion; the empty functions
        // leave serial access unused.
        QCOMPARE(ProgramUpdateConfig(versionText, {}, {}).ownVersion, dotted);
    }

    void carriesTheBuiltInKey() {
        const UpdateConfig config = ProgramUpdateConfig(QStringLiteral("ver.1.0.0.18"), {}, {});
        QCOMPARE(config.publicKey, BuiltInUpdatePublicKey());
        QCOMPARE(config.publicKey.size(), 32);
    }

    void serialGoesThroughTheSettings() {
        std::optional<QString> stored = QStringLiteral("7");
        QStringList written;
        // The two lambdas stand in for the program's settings: reading returns stored, and writing
        // records each text and stores it.
        const UpdateConfig config = ProgramUpdateConfig(
            QStringLiteral("ver.1.0.0.18"), [&stored] { return stored; },
            [&written, &stored](const QString& text) {
                written << text;
                stored = text;
            });
        QVERIFY(config.serials);
        QCOMPARE(config.serials->LastSerial(), std::optional<qint64>(7));
        config.serials->SetLastSerial(9);
        // The serial is written once, as its decimal text.
        QCOMPARE(written, QStringList{QStringLiteral("9")});
        QCOMPARE(config.serials->LastSerial(), std::optional<qint64>(9));
        stored.reset(); // the option cannot be read
        // Once the option cannot be read, LastSerial gives nullopt rather than 0.
        QCOMPARE(config.serials->LastSerial(), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestUpdateSettings)
#include "tst_update_settings.moc"
