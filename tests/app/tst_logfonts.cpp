// The Windows faces the program asks for by name, on a machine without them: each lands on its
// stand-in, the same font and size as asking for the stand-in directly, and the request keeps
// the face's own name (what the log records).

#include "LogColors.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QtTest>

using namespace tw;

class TestLogFonts : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { RegisterFontSubstitutes(); }

    void facesLandOnTheirStandIns_data() {
        QTest::addColumn<QString>("face");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<QString>("standIn");
        QTest::addColumn<bool>("monospace");
        QTest::newRow("log face") << "Consolas" << 9 << false << "DejaVu Sans Mono" << true;
        QTest::newRow("log face, MCU line")
            << "Consolas" << 12 << false << "DejaVu Sans Mono" << true;
        QTest::newRow("log face, bold") << "Consolas" << 10 << true << "DejaVu Sans Mono" << true;
        QTest::newRow("Courier New") << "Courier New" << 10 << false << "Liberation Mono" << true;
        QTest::newRow("Tahoma") << "Tahoma" << 8 << false << "Liberation Sans" << false;
        QTest::newRow("Verdana") << "Verdana" << 10 << true << "DejaVu Sans" << false;
    }
    void facesLandOnTheirStandIns() {
        QFETCH(QString, face);
        QFETCH(int, size);
        QFETCH(bool, bold);
        QFETCH(QString, standIn);
        QFETCH(bool, monospace);
        if (QFontDatabase::families().contains(face, Qt::CaseInsensitive))
            QSKIP("the face itself is installed here");
        if (!QFontDatabase::families().contains(standIn, Qt::CaseInsensitive))
            QSKIP("the stand-in is not installed (fonts-dejavu, fonts-liberation)");

        const QFont asked = LogFontFor(face, size, bold);
        QCOMPARE(asked.family(), face);
        const QFontInfo info(asked);
        QCOMPARE(info.family(), standIn);
        QCOMPARE(info.fixedPitch(), monospace);
        QCOMPARE(info.bold(), bold);

        // Drawn exactly as the stand-in asked for by its own name.
        const QFont direct(standIn, size, bold ? QFont::Bold : QFont::Normal);
        const QString sample = QStringLiteral("Flash used    : 12.5 KiB ±ŰŰ 100%");
        QCOMPARE(QFontMetrics(asked).horizontalAdvance(sample),
                 QFontMetrics(direct).horizontalAdvance(sample));
        QCOMPARE(QFontMetrics(asked).height(), QFontMetrics(direct).height());
    }
};

QTEST_MAIN(TestLogFonts)
#include "tst_logfonts.moc"
