// Firmware files read into bytes by address: Intel HEX record by record (every checksum, an
// end record required), ELF load segments, raw binaries; the flat image handed to the
// programmers; and the check of the image's extent against the chip's flash.

#include "FirmwareImage.h"
#include "FixturePaths.h"
#include "HexRecords.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace tw;

namespace {

// An empty array comes back when the file cannot be opened, so callers check for emptiness instead
// of an error.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// "0x08000000:0102 0x08000010:FF" as the image's segments.
QString Describe(const FirmwareImage& image) {
    // Segments are listed in stored order. The out-of-order row shows that order is ascending
    // address, with bytes in lower-case hex.
    QStringList parts;
    for (const ImageSegment& s : image.segments)
        parts << HexAddress(s.address) + QLatin1Char(':') + QString::fromLatin1(s.bytes.toHex());
    return parts.join(QLatin1Char(' '));
}

// Builds one complete record line from type, 16-bit offset and data. Since hexReads accepts these
// lines, faults are made by spoiling a good record.
QByteArray Record(int type, quint16 offset, const QByteArray& data) {
    return test::HexRecord(type, offset, data);
}
// Rows using kUpper0800 read at 0x0800xxxx, which shows it sets the upper address half to 0x0800.
const QByteArray kEnd = test::kHexEnd;
const QByteArray kUpper0800 = test::kHexUpper0800;

} // namespace

class TestFirmwareImage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Records whose data touch join into one segment: 16 bytes from 0x08004000 end at 0x08004010,
    // where the next record starts, giving 18 bytes in one segment.
    void hexReads_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("segments");
        const QByteArray d16 = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
        QTest::newRow("linear address, two records joined")
            << kUpper0800 + Record(0, 0x4000, d16) + Record(0, 0x4010, "\x10\x11") + kEnd
            << "0x08004000:000102030405060708090a0b0c0d0e0f1011";
        // Separated by a gap, the two bytes stay two segments, sorted by address despite file
        // order.
        QTest::newRow("records out of order")
            << kUpper0800 + Record(0, 0x0010, "\xBB") + Record(0, 0x0000, "\xAA") + kEnd
            << "0x08000000:aa 0x08000010:bb";
        // A type 02 value is shifted left four bits: 0x1000 gives 0x10000, plus offset 4 is
        // 0x00010004.
        QTest::newRow("segment address (type 02)")
            << Record(2, 0, QByteArray("\x10\x00", 2)) + Record(0, 0x0004, "\x01") + kEnd << "0x00010004:01";
        // Start-address records add no data, so the image holds only the one byte.
        QTest::newRow("start addresses (types 03 and 05) ignored")
            << kUpper0800 + Record(0, 0, "\x01") + Record(5, 0, QByteArray("\x08\x00\x01\x89", 4)) +
                   Record(3, 0, QByteArray(4, '\0')) + kEnd
            << "0x08000000:01";
        QTest::newRow("CR LF line ends, lower case")
            << QByteArray(kUpper0800 + Record(0, 0, "\x7F") + kEnd).replace("\n", "\r\n").toLower()
            << "0x08000000:7f";
        QTest::newRow("CR-only line ends")
            << QByteArray(kUpper0800 + Record(0, 0, "\x7F") + kEnd).replace("\n", "\r")
            << "0x08000000:7f";
        // Blank lines are skipped and the end record may lack its final break.
        QTest::newRow("blank lines and no final line break")
            << "\n" + kUpper0800 + "\n" + Record(0, 0, "\x01") + kEnd.chopped(1) << "0x08000000:01";
        // The byte at offset 0xFFFF is 0x0800FFFF. The next record, under the following upper
        // block, lands at 0x08010000, so both bytes join into one segment across the 64 KB edge.
        QTest::newRow("second 64 KB block") << kUpper0800 + Record(0, 0xFFFF, "\x01") +
                                                   ":020000040801F1\n" + Record(0, 0, "\x02") + kEnd
                                            << "0x0800FFFF:0102";
    }
    void hexReads() {
        QFETCH(QByteArray, text);
        QFETCH(QString, segments);
        const FirmwareImage image = ReadIntelHex(text);
        // QVERIFY2 prints the reader's error if the image is refused.
        QVERIFY2(image.Ok(), qPrintable(image.error));
        QCOMPARE(Describe(image), segments);
    }

    // Every fault names its line, and no image comes out of a faulty file.
    void hexFaults_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("error");
        const QByteArray good = Record(0, 0, "\x01\x02\x03\x04");
        QByteArray badSum = good;
        // The checksum's last digit sits just before the final break. It is flipped between '0'
        // and '1' so it is always wrong, whatever its value. Only the message start is pinned, not
        // the number.
        badSum[badSum.size() - 2] = badSum[badSum.size() - 2] == '0' ? '1' : '0';
        QByteArray badChar = good;
        // Index 5 lies inside the offset digits.
        badChar[5] = 'G';
        QTest::newRow("bad checksum") << kUpper0800 + badSum + kEnd << "line 2: bad checksum 0x";
        QTest::newRow("not a hex digit")
            << kUpper0800 + badChar + kEnd << "line 2: character 'G' is not a hexadecimal digit";
        // A non-printable byte is reported by its hex code, not as a character.
        QTest::newRow("binary byte") << kUpper0800 + QByteArray(good).replace(3, 1, "\xFF") + kEnd
                                     << "line 2: character 0xff is not a hexadecimal digit";
        // Without an end record the error names the last line read.
        QTest::newRow("no end record, cut in half") << kUpper0800 + good + Record(0, 4, "\x05")
                                                    << "line 3: the file ends without an "
                                                       "end-of-file record";
        // Nine characters hold colon, length, offset and type but no data or checksum.
        QTest::newRow("cut inside a record")
            << kUpper0800 + good.left(9) << "line 2: the record is cut short";
        // The earlier record covers offsets 0 to 3, so two bytes at 2 clash, and the clash is
        // reported at its first address.
        QTest::newRow("overlapping records")
            << kUpper0800 + good + Record(0, 2, "\xEE\xEE") + kEnd
            << "line 3: the data at 0x08000002 overlaps data of an earlier record";
        // A later record at a lower address reaching into byte 4 is caught too, reported where the
        // overlap starts, so the check does not depend on file order.
        QTest::newRow("record reaching into an earlier one")
            << kUpper0800 + Record(0, 4, "\x01") + Record(0, 0, "\x01\x02\x03\x04\x05") + kEnd
            << "line 3: the data at 0x08000004 overlaps";
        QTest::newRow("length byte disagrees") << kUpper0800 + ":0500000001020304F1\n" + kEnd
                                               << "line 2: the record holds 4 data "
                                                  "bytes, its length says 5";
        QTest::newRow("unknown record type")
            << kUpper0800 + Record(7, 0, "\x01") + kEnd << "line 2: unknown record type 07";
        QTest::newRow("text that is not HEX")
            << QByteArray("Hello\n") << "line 1: a record must begin with ':'";
        QTest::newRow("data after the end record")
            << kUpper0800 + good + kEnd + good << "line 4: data after the end-of-file record";
        QTest::newRow("no data") << kUpper0800 + kEnd << "the file holds no data";
        QTest::newRow("empty file") << QByteArray() << "the file is empty";
        // Two bytes at offset 0xFFFF of the highest 64 KB block would put the second one past
        // 0xFFFFFFFF.
        QTest::newRow("past 4 GB") << ":02000004FFFFFC\n" + Record(0, 0xFFFF, "\x01\x02") + kEnd
                                   << "line 2: the data runs past the 4 GB address space";
    }
    // Messages are compared by their start only, so rows pin the wording up to the detail. The
    // segment check shows a refused file yields no partial image.
    void hexFaults() {
        QFETCH(QByteArray, text);
        QFETCH(QString, error);
        const FirmwareImage image = ReadIntelHex(text);
        QVERIFY(!image.Ok());
        QVERIFY2(image.error.startsWith(error), qPrintable(image.error));
        QVERIFY(image.segments.isEmpty());
    }

    // The real toolchain's files: the flat image of the ELF and of the HEX is byte for byte
    // objcopy's binary, at the flash start.
    void realFirmware_data() {
        QTest::addColumn<QString>("base");
        QTest::newRow("F407, data in CCMRAM too")
            << QStringLiteral(TARNWICK_SAMPLE_DIR "/Release/F407Blink");
        QTest::newRow("H743") << QStringLiteral(TARNWICK_FIXTURES_DIR "/H743Blink/Debug/H743Blink");
        QTest::newRow("G031") << QStringLiteral(TARNWICK_FIXTURES_DIR
                                                "/G031Blink/Release/G031Blink");
    }
    // All three formats must give the same flat image as the .bin. For the .bin, the second
    // argument is the load address, which is why Start() equals it.
    void realFirmware() {
        QFETCH(QString, base);
        const QByteArray bin = ReadAll(base + ".bin");
        QVERIFY(!bin.isEmpty());
        for (const QString ext : {".elf", ".hex", ".bin"}) {
            const FirmwareImage image = ReadFirmwareFile(base + ext, kStm32FlashStart);
            QVERIFY2(image.Ok(), qPrintable(ext + ": " + image.error));
            QCOMPARE(image.Start(), kStm32FlashStart);
            QCOMPARE(FlatImage(image), bin);
        }
    }

    // Each row names one edit made to a real 32-bit ELF file, and the error it must cause.
    void elfFaults_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("error");
        QTest::newRow("no program headers") << "phnum=0"
                                            << "the ELF file has no loadable segments";
        QTest::newRow("only empty segments") << "filesz=0"
                                             << "the ELF file has no loadable segments";
        QTest::newRow("headers beyond the end") << "phoff=big"
                                                << "the ELF file's program headers lie outside";
        QTest::newRow("cut short") << "truncate"
                                   << "segment 0 of the ELF file lies outside";
        QTest::newRow("64-bit") << "class=2"
                                << "not a 32-bit little-endian ELF file";
        QTest::newRow("not ELF") << "magic"
                                 << "not an ELF file";
    }
    void elfFaults() {
        QFETCH(QString, change);
        QFETCH(QString, error);
        // 52 bytes is the 32-bit ELF header, so the fields read at 28 and 44 lie inside the file.
        QByteArray elf = ReadAll(TARNWICK_SAMPLE_DIR "/Release/F407Blink.elf");
        QVERIFY(elf.size() > 52);
        // Reads a little-endian 32-bit field at a byte offset.
        const auto u32 = [&elf](int at) {
            return quint32(quint8(elf[at])) | quint32(quint8(elf[at + 1])) << 8 |
                   quint32(quint8(elf[at + 2])) << 16 | quint32(quint8(elf[at + 3])) << 24;
        };
        // e_phoff, where the program headers begin, and the low byte of e_phnum, their count.
        const quint32 phoff = u32(28);
        const int phnum = quint8(elf[44]);
        if (change == "phnum=0") {
            elf[44] = elf[45] = 0;
        } else if (change == "filesz=0") {
            // Each program header is 32 bytes with p_filesz at offset 16. Zeroing it in every
            // header leaves only empty segments.
            for (int i = 0; i < phnum; ++i)
                for (int b = 0; b < 4; ++b)
                    elf[int(phoff) + i * 32 + 16 + b] = 0;
        } else if (change == "phoff=big") {
            // Setting the three low bytes of e_phoff to 0xFF points the headers far past the end
            // of the file.
            elf[28] = elf[29] = elf[30] = char(0xFF);
        } else if (change == "truncate") {
            // The file is cut right after the program headers, so the first segment's data is
            // gone.
            elf.truncate(int(phoff) + phnum * 32);
        } else if (change == "class=2") {
            // Byte 4 is the ELF class, and 2 means 64-bit.
            elf[4] = 2;
        } else {
            // Spoils the "ELF" magic.
            elf[1] = 'X';
        }
        const FirmwareImage image = ReadElf(elf);
        QVERIFY(!image.Ok());
        QVERIFY2(image.error.startsWith(error), qPrintable(image.error));
    }

    // An empty expected error means the file must be read. "\r\n" alone counts as an empty HEX
    // file, and the extension is matched in any case.
    void files_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("error");
        QTest::newRow("empty bin") << "a.bin" << QByteArray() << "the file is empty";
        QTest::newRow("empty hex") << "a.hex" << QByteArray("\r\n") << "the file is empty";
        QTest::newRow("other extension") << "a.s19" << QByteArray("S0")
                                         << "unsupported file "
                                            "format: a.s19";
        QTest::newRow("upper-case extension") << "A.BIN" << QByteArray("\x01") << "";
    }
    void files() {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, error);
        QTemporaryDir dir;
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        const FirmwareImage image = ReadFirmwareFile(f.fileName(), 0x08004000);
        if (error.isEmpty()) {
            QVERIFY2(image.Ok(), qPrintable(image.error));
            QCOMPARE(image.Start(), 0x08004000u);
        } else {
            QVERIFY2(image.error.startsWith(error), qPrintable(image.error));
        }
    }

    // A file one byte over kMaxFirmwareFileBytes is refused by its size, with a message about chip
    // flash.
    void tooLargeIsNotRead() {
        QTemporaryDir dir;
        QFile f(dir.filePath("huge.bin"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.resize(kMaxFirmwareFileBytes + 1)); // sparse: nothing is really written
        f.close();
        const FirmwareImage image = ReadFirmwareFile(f.fileName(), kStm32FlashStart);
        QVERIFY2(image.error.contains("larger than the flash of any STM32"),
                 qPrintable(image.error));
    }

    // The gap between 0x08000000 and 0x08000003 is filled with 0xFF, two bytes here.
    void flatImageFillsGaps() {
        const FirmwareImage image =
            ReadIntelHex(kUpper0800 + Record(0, 0, "\x01") + Record(0, 3, "\x02") + kEnd);
        QCOMPARE(FlatImage(image), QByteArray("\x01\xFF\xFF\x02"));
    }

    // A flash of 1024 * 1024 bytes from 0x08000000 ends at 0x080FFFFF. Offset 0xFFFF under upper
    // 0x080F is exactly that last byte, and a second byte after it falls at 0x08100000.
    void inFlash_data() {
        QTest::addColumn<QByteArray>("hex");
        QTest::addColumn<bool>("fits");
        const QByteArray upper080F = Record(4, 0, "\x08\x0F");
        const QByteArray lastByte = upper080F + Record(0, 0xFFFF, "\x01") + kEnd;
        QTest::newRow("first byte") << kUpper0800 + Record(0, 0, "\x01") + kEnd << true;
        QTest::newRow("last byte of 1 MB") << lastByte << true;
        QTest::newRow("one past the end")
            << upper080F + Record(0, 0xFFFF, "\x01\x02") + kEnd << false;
        QTest::newRow("RAM") << ":020000042000DA\n" + Record(0, 0, "\x01") + kEnd << false;
        // The first record comes before any upper-address record, so its byte sits at address 0,
        // below the flash.
        QTest::newRow("below flash, in the boot alias")
            << Record(0, 0, "\x01") + kUpper0800 + Record(0, 0, "\x01") + kEnd << false;
    }
    void inFlash() {
        QFETCH(QByteArray, hex);
        QFETCH(bool, fits);
        const FirmwareImage image = ReadIntelHex(hex);
        QVERIFY2(image.Ok(), qPrintable(image.error));
        // An empty string means the image fits. Otherwise the message names the flash range and
        // its size in KB.
        const QString problem = CheckImageInFlash(image, kStm32FlashStart, 1024 * 1024);
        QVERIFY2(problem.isEmpty() == fits, qPrintable(problem));
        if (!fits)
            QVERIFY2(problem.contains("lies outside the chip's flash 0x08000000..0x080FFFFF "
                                      "(1024 KB)"),
                     qPrintable(problem));
    }

    // Accepted: hex after 0x or 0X, or plain decimal, with blanks around and leading zeros.
    // Refused: signs, blanks inside, a doubled 0x, values over 32 bits, and hex letters without
    // 0x, so "8000000A" fails as decimal.
    void addresses_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<uint>("value");
        QTest::newRow("hex") << "0x08004000" << true << 0x08004000u;
        QTest::newRow("upper-case X") << "0X8000000" << true << 0x08000000u;
        QTest::newRow("decimal") << "134217728" << true << 0x08000000u;
        QTest::newRow("past 32 bits") << "0x100000000" << false << 0u;
        QTest::newRow("garbage") << "0x08zz" << false << 0u;
        QTest::newRow("empty") << "" << false << 0u;
        QTest::newRow("blanks around") << " 0x08000000 " << true << 0x08000000u;
        QTest::newRow("leading zeros") << "0x0008000000" << true << 0x08000000u;
        QTest::newRow("highest") << "0xFFFFFFFF" << true << 0xFFFFFFFFu;
        QTest::newRow("0x alone") << "0x" << false << 0u;
        QTest::newRow("0x twice") << "0x0x8000000" << false << 0u;
        QTest::newRow("negative") << "-1" << false << 0u;
        QTest::newRow("plus sign") << "+134217728" << false << 0u;
        QTest::newRow("sign after 0x") << "0x+8000000" << false << 0u;
        QTest::newRow("blank inside") << "0x 8000000" << false << 0u;
        QTest::newRow("hex digits without 0x") << "8000000A" << false << 0u;
        QTest::newRow("word") << "zzz" << false << 0u;
    }
    void addresses() {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(uint, value);
        quint32 address = 0;
        // address is compared only on success; what a failed parse leaves in it is not pinned.
        QCOMPARE(ParseAddress(text, address), ok);
        if (ok)
            QCOMPARE(address, value);
    }
};

QTEST_GUILESS_MAIN(TestFirmwareImage)
#include "tst_firmwareimage.moc"
