// Decoding of single output chunks: UTF-8 when valid, Windows-1250 otherwise.
#include "ChunkDecoder.h"

#include <QTest>

class TestChunkDecoder : public QObject {
    Q_OBJECT
private slots:
    void decode_data();
    void decode();
    void windows1250Table_data();
    void windows1250Table();
};

void TestChunkDecoder::decode_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("ascii") << QByteArray("Device name : STM32F405\r\n")
                           << QStringLiteral("Device name : STM32F405\r\n");
    QTest::newRow("utf-8 polish") << QByteArray("B\xc5\x81\xc4\x84\xc4\x98 \xc2\xb5")
                                  << QStringLiteral(u"BŁĄĘ µ");
    QTest::newRow("bar todo") << QByteArray("\xb1\xb1\xb1 0%") << QStringLiteral(u"±±± 0%");
    QTest::newRow("bar done") << QByteArray("\xdb\xdb\xdb\xdb 8%") << QStringLiteral(u"ŰŰŰŰ 8%");
    // Valid UTF-8 text with one stray bar byte: the whole chunk is read as Windows-1250.
    QTest::newRow("mixed") << QByteArray("\xc5\x81 \xdb")
                           << QString(QChar(0x0139)) + QChar(0x0081) + QStringLiteral(u" Ű");
    QTest::newRow("zero byte ends text") << QByteArray("abc\0def", 7) << QStringLiteral("abc");
    QTest::newRow("zero byte first") << QByteArray("\0abc", 4) << QString();
    // Only the part before the zero byte decides the encoding.
    QTest::newRow("bad byte after zero") << QByteArray("\xc5\x81\0\xdb", 4) << QStringLiteral(u"Ł");
    QTest::newRow("bar bytes before zero")
        << QByteArray("\xdb\xdb 4%\0\xc5\x81", 7) << QStringLiteral(u"ŰŰ 4%");
    // A UTF-8 sequence cut by the chunk boundary is not valid UTF-8.
    QTest::newRow("cut utf-8 sequence") << QByteArray("ab\xc5") << QStringLiteral(u"abĹ");
}

void TestChunkDecoder::decode() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(tw::DecodeChunk(bytes), text);
}

void TestChunkDecoder::windows1250Table_data() {
    QTest::addColumn<int>("byte");
    QTest::addColumn<int>("codePoint");
    QTest::newRow("0x41") << 0x41 << 0x41;
    QTest::newRow("0x80 euro") << 0x80 << 0x20AC;
    QTest::newRow("0x81 undefined") << 0x81 << 0x81;
    QTest::newRow("0x8A S caron") << 0x8A << 0x0160;
    QTest::newRow("0x9F z acute") << 0x9F << 0x017A;
    QTest::newRow("0xA3 L stroke") << 0xA3 << 0x0141;
    QTest::newRow("0xA5 A ogonek") << 0xA5 << 0x0104;
    QTest::newRow("0xB1 plus-minus") << 0xB1 << 0x00B1;
    QTest::newRow("0xB7 middle dot") << 0xB7 << 0x00B7;
    QTest::newRow("0xB9 a ogonek") << 0xB9 << 0x0105;
    QTest::newRow("0xCA E ogonek") << 0xCA << 0x0118;
    QTest::newRow("0xDB U double acute") << 0xDB << 0x0170;
    QTest::newRow("0xEA e ogonek") << 0xEA << 0x0119;
    QTest::newRow("0xF3 o acute") << 0xF3 << 0x00F3;
    QTest::newRow("0xFF dot above") << 0xFF << 0x02D9;
}

void TestChunkDecoder::windows1250Table() {
    QFETCH(int, byte);
    QFETCH(int, codePoint);
    const char b = static_cast<char>(byte);
    const QString text = tw::DecodeWindows1250(QByteArrayView(&b, 1));
    QCOMPARE(text.size(), 1);
    QCOMPARE(int(text.at(0).unicode()), codePoint);
}

QTEST_GUILESS_MAIN(TestChunkDecoder)
#include "tst_chunkdecoder.moc"
