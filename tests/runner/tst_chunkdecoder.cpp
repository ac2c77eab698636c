// Decoding of tool output: UTF-8 as a stream, Windows-1250 for the bytes that are not UTF-8.
#include "ChunkDecoder.h"

#include <QTest>

// Each data and test pair checks one use of the decoder: decode sends a whole output through one
// Decode call and then Flush, stream feeds it read by read to one decoder, and windows1250Table
// decodes single bytes through the fallback table.
class TestChunkDecoder : public QObject {
    Q_OBJECT
private slots:
    void decode_data();
    void decode();
    void stream_data();
    void stream();
    void windows1250Table_data();
    void windows1250Table();
};

// Each expected text is what Decode and then Flush give together, so bytes the decoder held back
// for an unfinished character must come out of Flush.
void TestChunkDecoder::decode_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("ascii") << QByteArray("Device name : STM32F405\r\n")
                           << QStringLiteral("Device name : STM32F405\r\n");
    // The two-byte UTF-8 sequences must decode as UTF-8, each to one character, and not as two
    // Windows-1250 characters.
    QTest::newRow("utf-8 polish") << QByteArray("B\xc5\x81\xc4\x84\xc4\x98 \xc2\xb5")
                                  << QStringLiteral(u"BŁĄĘ µ");
    // A lone 0xB1 or 0xDB is not valid UTF-8 here, so each such byte is read through the
    // Windows-1250 table.
    QTest::newRow("bar todo") << QByteArray("\xb1\xb1\xb1 0%") << QStringLiteral(u"±±± 0%");
    QTest::newRow("bar done") << QByteArray("\xdb\xdb\xdb\xdb 8%") << QStringLiteral(u"ŰŰŰŰ 8%");
    // Only the bytes that are not UTF-8 are read as Windows-1250.
    QTest::newRow("utf-8 with a stray bar byte")
        << QByteArray("\xc5\x81 \xdb") << QStringLiteral(u"Ł Ű");
    // The literal is split because C is a hex digit: written as one literal, "\xb5C" would be read
    // as a single longer escape.
    QTest::newRow("micro sign beside bar bytes") << QByteArray("\xc2\xb5"
                                                               "C \xdb\xdb\xb1")
                                                 << QStringLiteral(u"µC ŰŰ±");
    // Zero bytes are dropped; the text after them is kept.
    QTest::newRow("zero bytes dropped") << QByteArray("abc\0def", 7) << QStringLiteral("abcdef");
    // Leading zeros are dropped as well, so the text does not begin with a null character.
    QTest::newRow("zero bytes first") << QByteArray("\0\0abc", 5) << QStringLiteral("abc");
    // The length is given explicitly because a QByteArray built from a bare char pointer would
    // stop at the first zero byte and lose the error line.
    QTest::newRow("error line after zeros")
        << QByteArray("File download complete\n\0\0Error: failed to download the File\n", 61)
        << QStringLiteral("File download complete\nError: failed to download the File\n");
    // A character cut by the end of the data never completes: its bytes are Windows-1250.
    QTest::newRow("cut utf-8 sequence") << QByteArray("ab\xc5") << QStringLiteral(u"abĹ");
    // Overlong and surrogate forms are refused as UTF-8, so every one of their bytes falls back to
    // the table, one character per byte.
    QTest::newRow("overlong form") << QByteArray("\xc0\xaf") << QStringLiteral(u"ŔŻ");
    QTest::newRow("surrogate half") << QByteArray("\xed\xa0\x80") << QStringLiteral(u"í\u00A0€");
    // A valid four-byte sequence gives one code point above U+FFFF, which QString holds as a
    // surrogate pair.
    QTest::newRow("four-byte character") << QByteArray("\xf0\x9f\x94\x8c") << QStringLiteral(u"🔌");
}

void TestChunkDecoder::decode() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    tw::ChunkDecoder decoder; // the whole output in one read
    QString decoded = decoder.Decode(bytes);
    // Without Flush, the row "cut utf-8 sequence" would lose its last byte, because the decoder is
    // still waiting for that byte's continuation.
    decoded += decoder.Flush();
    QCOMPARE(decoded, text);
}

// Reads as the runner hands them over: one decoder for the whole run.
void TestChunkDecoder::stream_data() {
    // The texts list has one entry more than reads: entry k is what Decode returned for read k,
    // and the last entry is what Flush gave.
    QTest::addColumn<QList<QByteArray>>("reads");
    QTest::addColumn<QStringList>("texts"); // per read, then what the end of the run gives
    using B = QList<QByteArray>;
    using S = QStringList;
    // A lead byte at the end of a read is held back, so the first read yields only "Device " and
    // the character appears whole with the next read.
    QTest::newRow("two-byte character split") << B{"Device \xc2", "\xb5"
                                                                  "C\n"}
                                              << S{"Device ", u"µC\n"_qs, ""};
    // The first read yields "a" and holds two bytes, the second adds a third byte and yields
    // nothing, and the third completes the character before "b".
    QTest::newRow("four-byte character split three ways") << B{"a\xf0\x9f", "\x94",
                                                               "\x8c"
                                                               "b"}
                                                          << S{"a", "", u"🔌b"_qs, ""};
    // 0xDB can start a two-byte sequence, so the last one is held; the next read begins with a
    // space, which is no continuation byte, so the held byte comes out through the table ahead of
    // " 12%".
    QTest::newRow("bar byte at the end of a read")
        << B{"\xdb\xdb\xdb", " 12%\n"} << S{u"ŰŰ"_qs, u"Ű 12%\n"_qs, ""};
    // A three-byte lead with only one continuation byte is still incomplete when the run ends, so
    // Flush gives both bytes through the table.
    QTest::newRow("lead byte left at the end of the run")
        << B{"ok\n\xe2\x94"} << S{"ok\n", u"â”"_qs};
    // The zero byte between the lead and its continuation is dropped without ending the held
    // sequence, so the outer two bytes still form one character.
    QTest::newRow("zero byte inside a split character")
        << B{"\xc5", QByteArray("\0", 1), "\x81"} << S{"", "", u"Ł"_qs, ""};
    // Once the bad bytes are mapped through the table the decoder holds nothing, so the next
    // read's UTF-8 decodes normally.
    QTest::newRow("invalid byte does not spoil the next read") << B{"\xb1\xb1 0%\n", "\xc2\xb5"
                                                                                     "C\n"}
                                                               << S{u"±± 0%\n"_qs, u"µC\n"_qs, ""};
}

void TestChunkDecoder::stream() {
    QFETCH(QList<QByteArray>, reads);
    QFETCH(QStringList, texts);
    // A single decoder serves every read, as in the runner; a new decoder per read would break
    // each character split across reads.
    tw::ChunkDecoder decoder;
    QStringList got;
    for (const QByteArray& read : reads)
        got << decoder.Decode(read);
    got << decoder.Flush();
    QCOMPARE(got, texts);
}

// Each row gives a byte and the code point the table must return for it; the undefined 0x81 is
// expected back as the same value.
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
    // Each byte is decoded on its own, so the result must be exactly one QChar.
    const char b = static_cast<char>(byte);
    const QString text = tw::DecodeWindows1250(QByteArrayView(&b, 1));
    QCOMPARE(text.size(), 1);
    QCOMPARE(int(text.at(0).unicode()), codePoint);
}

QTEST_GUILESS_MAIN(TestChunkDecoder)
#include "tst_chunkdecoder.moc"
