// The production record: fields as RFC 4180 writes them, the file of a run (its name, the
// header first, every line on the disk as soon as it was added), and the ways it can fail.

#include "CsvRows.h"
#include "ProductionRecord.h"
#include "SmallDisk.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtTest>

using namespace tw;
using tw::test::ReadCsv;

namespace {

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// 2 May 2024, 14:02:11 at two hours east of UTC.
QDateTime Started() {
    return QDateTime(QDate(2024, 5, 2), QTime(14, 2, 11), Qt::OffsetFromUTC, 7200);
}

ProductionRow Row(const QString& result, const QString& error) {
    ProductionRow row;
    row.time = Started().addSecs(65);
    row.probe = QStringLiteral("066DFF575251717867154417");
    row.deviceId = QStringLiteral("0x413");
    row.uniqueId = QStringLiteral("0035003A-34385106-32343631");
    row.fileName = QStringLiteral("F407Blink.bin");
    row.sha256 = QString(64, u'a');
    row.result = result;
    row.error = error;
    row.seconds = 7.44;
    return row;
}

} // namespace

class TestProductionRecord : public QObject {
    Q_OBJECT
private slots:
    void csvField_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("field");
        QTest::newRow("plain") << "F407Blink.bin"
                               << "F407Blink.bin";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("inner spaces, semicolon") << "a b; c"
                                                 << "a b; c";
        QTest::newRow("not ASCII")
            << QString::fromUtf8("płytka µC") << QString::fromUtf8("płytka µC");
        QTest::newRow("comma") << "Error: a, b"
                               << "\"Error: a, b\"";
        QTest::newRow("quotes doubled") << "say \"hi\""
                                        << "\"say \"\"hi\"\"\"";
        QTest::newRow("line break") << "one\ntwo"
                                    << "\"one\ntwo\"";
        QTest::newRow("CR LF") << "one\r\ntwo"
                               << "\"one\r\ntwo\"";
        QTest::newRow("leading space") << " x"
                                       << "\" x\"";
        QTest::newRow("trailing space") << "x "
                                        << "\"x \"";
    }
    void csvField() {
        QFETCH(QString, text);
        QFETCH(QString, field);
        QCOMPARE(ProductionRecord::CsvField(text), field);
        // Whatever the field holds, the line reads back as the one field.
        const auto read = ReadCsv(ProductionRecord::CsvLine({text}));
        QCOMPARE(read.problem, QString());
        QCOMPARE(read.rows, QList<QStringList>{{text}});
    }

    // The run's file in a folder that is not there yet: its name, the header first, and each
    // line whole in the file as soon as Append has returned.
    void linesOfARun() {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("records/line 1"));
        ProductionRecord record;
        QString error;
        QVERIFY2(record.Start(folder, Started(), &error), qPrintable(error));
        QCOMPARE(record.Path(), folder + QStringLiteral("/production-20240502-140211.csv"));
        QCOMPARE(ReadAll(record.Path()),
                 QByteArray("time,probe,device_id,unique_id,file,sha256,result,error,seconds\r\n"));

        const ProductionRow passed = Row(QStringLiteral("passed"), {});
        const ProductionRow failed =
            Row(QStringLiteral("failed"), QStringLiteral("Error: failed to download Segment[0], "
                                                         "\"flash\" locked"));
        QVERIFY2(record.Append(passed, &error), qPrintable(error));
        auto read = ReadCsv(ReadAll(record.Path()));
        QCOMPARE(read.problem, QString());
        QCOMPARE(read.rows.size(), 2);
        QCOMPARE(read.rows.at(1),
                 (QStringList{"2024-05-02T14:03:16+02:00", "066DFF575251717867154417", "0x413",
                              "0035003A-34385106-32343631", "F407Blink.bin", QString(64, u'a'),
                              "passed", "", "7.440"}));
        QVERIFY2(record.Append(failed, &error), qPrintable(error));
        read = ReadCsv(ReadAll(record.Path()));
        QCOMPARE(read.problem, QString());
        QCOMPARE(read.rows.size(), 3);
        QCOMPARE(read.rows.at(2).at(6), QStringLiteral("failed"));
        QCOMPARE(read.rows.at(2).at(7), failed.error);
        QCOMPARE(read.rows.at(0), ProductionRecord::kColumns);
    }

    // A second run started in the same second (another window) gets a file of its own.
    void sameSecondTwice() {
        QTemporaryDir dir;
        ProductionRecord first, second;
        QVERIFY(first.Start(dir.path(), Started()));
        QVERIFY(first.Append(Row(QStringLiteral("passed"), {})));
        QVERIFY(second.Start(dir.path(), Started()));
        QCOMPARE(QFileInfo(second.Path()).fileName(),
                 QStringLiteral("production-20240502-140211-2.csv"));
        QCOMPARE(ReadCsv(ReadAll(first.Path())).rows.size(), 2);
        QCOMPARE(ReadCsv(ReadAll(second.Path())).rows.size(), 1);
    }

    // A record that cannot be kept says so, and never makes a file without its header.
    void failures() {
        QTemporaryDir dir;
        const QString blocker = dir.filePath(QStringLiteral("not a folder"));
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        ProductionRecord record;
        QString error;
        QVERIFY(!record.Start(blocker + QStringLiteral("/records"), Started(), &error));
        QVERIFY(error.contains(blocker));
        QVERIFY(!record.Append(Row(QStringLiteral("passed"), {}), &error));

        QVERIFY(record.Start(dir.path(), Started(), &error));
        QVERIFY(QFile::remove(record.Path()));
        QVERIFY(!record.Append(Row(QStringLiteral("passed"), {}), &error));
        QVERIFY2(error.contains(QStringLiteral("gone")), qPrintable(error));
        QVERIFY(!QFile::exists(record.Path()));
    }

    // A disk that fills up during a run: the line that no longer fits is not left torn
    // (written in part, it is taken back), the lines before it stay, and the reason names the
    // error.
    void fullDisk() {
        QTemporaryDir dir;
        const auto seen = tw::test::OnSmallDisk(dir.path(), 64, [&]() -> QString {
            ProductionRecord record;
            QString error;
            if (!record.Start(dir.path(), Started(), &error))
                return QStringLiteral("not started: ") + error;
            QFile filler(dir.filePath(QStringLiteral("filler")));
            if (!filler.open(QIODevice::WriteOnly))
                return filler.errorString();
            while (filler.write(QByteArray(4096, 'f')) == 4096 && filler.flush()) {
            }
            // The rest of the record's last block takes some lines; one of them falls short.
            int added = 0;
            while (added < 1000 && record.Append(Row(QStringLiteral("passed"), {}), &error))
                ++added;
            const QByteArray bytes = ReadAll(record.Path());
            const auto read = ReadCsv(bytes);
            const qsizetype expected =
                ProductionRecord::CsvLine(ProductionRecord::kColumns).size() +
                added *
                    ProductionRecord::CsvLine(ProductionRecord::Fields(Row("passed", {}))).size();
            return QStringLiteral("%1 lines added, %2 read back, %3 bytes for %4, problem '%5'\n")
                       .arg(added)
                       .arg(read.rows.size() - 1)
                       .arg(bytes.size())
                       .arg(expected)
                       .arg(read.problem) +
                   error;
        });
        if (!seen)
            QSKIP("No small disk can be mounted here (needs root or user namespaces).");
        const QStringList parts = seen->split(QLatin1Char('\n'));
        const QRegularExpression counts(
            QStringLiteral("^(\\d+) lines added, (\\d+) read back, (\\d+) bytes for (\\d+), "
                           "problem ''$"));
        const QRegularExpressionMatch m = counts.match(parts.first());
        QVERIFY2(m.hasMatch(), qPrintable(*seen));
        QVERIFY2(m.captured(1).toInt() > 0 && m.captured(1).toInt() < 1000, qPrintable(*seen));
        QCOMPARE(m.captured(2), m.captured(1));
        QCOMPARE(m.captured(3), m.captured(4));
        QVERIFY2(parts.value(1).endsWith(QStringLiteral(": No space left on device (ENOSPC)")),
                 qPrintable(*seen));
    }
};

QTEST_GUILESS_MAIN(TestProductionRecord)
#include "tst_productionrecord.moc"
