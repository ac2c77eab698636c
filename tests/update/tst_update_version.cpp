// Version arithmetic of the update panel and the updater's own "newer" rule.

#include "UpdateVersion.h"

#include <QtTest>

using namespace tw;

class TestUpdateVersion : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void joinedNumbers_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("own");
        QTest::addColumn<int>("fresh");
        QTest::newRow("own version text") << "ver.1.0.0.18" << 10018 << -1;
        QTest::newRow("dotted") << "1.0.0.19" << 10019 << 10019;
        QTest::newRow("groups of other widths") << "1.0.1.0" << 1010 << 1010;
        QTest::newRow("letters") << "1.0.0.19b" << -1 << -1;
        QTest::newRow("empty") << "" << -1 << -1;
        QTest::newRow("only dots") << "..." << -1 << -1;
        // Joined, this is 99999999999, past the int limit of 2147483647, so both give -1.
        QTest::newRow("beyond int") << "9.9.9.9999999999" << -1 << -1;
        // The joined digits "012" are read as 12.
        QTest::newRow("leading zero") << "0.1.2" << 12 << 12;
        QTest::newRow("spaces") << " 1.0.0.19" << -1 << -1;
    }
    void joinedNumbers() {
        QFETCH(QString, text);
        QFETCH(int, own);
        QFETCH(int, fresh);
        QCOMPARE(OwnVersionNumber(text), own);
        QCOMPARE(NewVersionNumber(text), fresh);
    }

    // When the updater reports an update as available, the result is true whatever the texts.
    // Otherwise it is true only when both texts give a number and the new one is larger than the
    // own one.
    void callsForUpdate_data() {
        QTest::addColumn<bool>("available");
        QTest::addColumn<QString>("own");
        QTest::addColumn<QString>("fresh");
        QTest::addColumn<bool>("calls");
        QTest::newRow("newer by number") << false << "ver.1.0.0.18"
                                         << "1.0.0.19" << true;
        QTest::newRow("same") << false << "ver.1.0.0.18"
                              << "1.0.0.18" << false;
        QTest::newRow("older") << false << "ver.1.0.0.18"
                               << "1.0.0.17" << false;
        QTest::newRow("letters") << false << "ver.1.0.0.18"
                                 << "1.0.0.19b" << false;
        QTest::newRow("nothing found") << false << "ver.1.0.0.18"
                                       << "" << false;
        // 1010 against 10018: the joined number decides, so a version that is later by groups does
        // not call for an update.
        QTest::newRow("joined number decides") << false << "ver.1.0.0.18"
                                               << "1.0.1.0" << false;
        QTest::newRow("older but longer number") << false << "ver.1.0.0.18"
                                                 << "0.9.99.99" << true;
        QTest::newRow("updater says yes, no text") << true << "ver.1.0.0.18"
                                                   << "" << true;
        QTest::newRow("updater says yes, same") << true << "ver.1.0.0.18"
                                                << "1.0.0.18" << true;
        QTest::newRow("own version unknown") << false << ""
                                             << "1.0.0.19" << false;
    }
    void callsForUpdate() {
        QFETCH(bool, available);
        QFETCH(QString, own);
        QFETCH(QString, fresh);
        QFETCH(bool, calls);
        QCOMPARE(CallsForUpdate(available, own, fresh), calls);
    }

    void callToActionText() {
        QCOMPARE(CallToActionHtml(QStringLiteral("1.0.0.19")),
                 QStringLiteral("<FONT size=\"13\" face=\"Consolas\" color=\"#ff0044\"><B><blink>"
                                "Click && get update: ver.1.0.0.19</blink></B></font>"));
        // An empty version still leaves the "ver." prefix in the text.
        QVERIFY(CallToActionHtml(QString()).endsWith(QStringLiteral("ver.</blink></B></font>")));
        QCOMPARE(kCurrentVersionPanelText, QStringLiteral("It's current ver. of Tarnwick"));
    }

    void newerByGroups_data() {
        QTest::addColumn<QString>("candidate");
        QTest::addColumn<bool>("newer");
        QTest::newRow("next build") << "1.0.0.19" << true;
        QTest::newRow("same") << "1.0.0.18" << false;
        QTest::newRow("older") << "1.0.0.17" << false;
        QTest::newRow("wider group") << "1.0.1.0" << true;
        QTest::newRow("older, longer joined") << "0.9.99.99" << false;
        // A missing fourth group does not make 1.0.0 count as newer than 1.0.0.18.
        QTest::newRow("fewer groups, same") << "1.0.0" << false;
        QTest::newRow("next major") << "2" << true;
        QTest::newRow("letters") << "1.0.0.19b" << false;
        QTest::newRow("five groups") << "1.0.0.18.1" << false;
        QTest::newRow("empty group") << "1..0.19" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("sign") << "+2.0.0.0" << false;
    }
    void newerByGroups() {
        QFETCH(QString, candidate);
        QFETCH(bool, newer);
        QCOMPARE(IsNewerVersion(candidate, QStringLiteral("1.0.0.18")), newer);
    }
};

// QTEST_APPLESS_MAIN creates no application object, since the functions under test need none.
QTEST_APPLESS_MAIN(TestUpdateVersion)
#include "tst_update_version.moc"
