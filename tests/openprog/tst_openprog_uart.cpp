// The UART path for real, without hardware: stm32flash itself and the open programmer write
// the sample firmware into the emulated bootloader over its pseudo-terminal, and what ends up
// in the emulated flash is compared byte for byte with the image (objcopy -O binary of the
// ELF). Faults of the line and the bootloader end in an error line and a failing exit code.

#include "BootEmulator.h"
#include "FirmwareImage.h"
#include "FixturePaths.h"
#include "HexRecords.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using namespace tw::test;

namespace {

const QString kFirmware = QStringLiteral(TARNWICK_SAMPLE_DIR "/Release/F407Blink");

struct ToolResult {
    int exitCode = -1;
    QString output;
    QStringList Errors() const {
        return output.split('\n').filter(QRegularExpression(QStringLiteral("^Error")));
    }
};

ToolResult RunTool(const QString& program, const QStringList& args,
                   const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
                   const QString& wrapper = {}) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setProcessEnvironment(env);
    if (wrapper.isEmpty())
        p.start(program, args);
    else
        p.start(wrapper, QStringList{program} + args);
    ToolResult r;
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        r.output = QStringLiteral("(did not finish) ");
    }
    // The bar's bytes are not UTF-8; Latin-1 keeps every other character as it is.
    r.output += QString::fromLatin1(p.readAll());
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return r;
}

// The file at `path` with `content`; its path, empty when it could not be written.
QString WriteFile(const QString& path, const QByteArray& content) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size() && f.flush()
               ? path
               : QString();
}

QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The firmware's bytes as the ELF places them.
QByteArray ElfImage(const QString& elf, QTemporaryDir& dir) {
    const QString bin = dir.filePath(QStringLiteral("elf.bin"));
    QProcess::execute(QStringLiteral(TARNWICK_ARM_OBJCOPY), {"-O", "binary", elf, bin});
    return ReadFile(bin);
}

// "0x08000000+300 0x080E0000+200": pieces of a test file, each at an address with a length;
// "0x08000000-0x08004000 ...": ranges [from, to).
QList<QPair<quint32, quint32>> Ranges(const QString& text, QChar separator) {
    QList<QPair<quint32, quint32>> ranges;
    for (const QString& r : text.split(' ', Qt::SkipEmptyParts)) {
        const QStringList ends = r.split(separator);
        ranges.append({ends[0].toUInt(nullptr, 0), ends[1].toUInt(nullptr, 0)});
    }
    return ranges;
}

// The bytes of the test file's piece `n`: never 0xFF, and different from piece to piece.
QByteArray PieceBytes(int n, quint32 length) {
    QByteArray bytes(qsizetype(length), 0);
    for (quint32 i = 0; i < length; ++i)
        bytes[i] = char(0x20 + (i * 7 + quint32(n) * 13) % 0xC0);
    return bytes;
}

// An Intel HEX file holding the pieces, 16 bytes a record.
QByteArray HexFile(const QList<QPair<quint32, quint32>>& pieces) {
    QByteArray hex;
    int upper = -1;
    for (int n = 0; n < pieces.size(); ++n) {
        const QByteArray bytes = PieceBytes(n, pieces[n].second);
        for (quint32 at = 0; at < pieces[n].second;) {
            const quint32 address = pieces[n].first + at;
            // a record never crosses a 64 KB boundary
            const quint32 room = 0x10000 - (address & 0xFFFF);
            const quint32 size = qMin(qMin<quint32>(16, pieces[n].second - at), room);
            if (int(address >> 16) != upper) {
                upper = int(address >> 16);
                QByteArray high;
                high.append(char(upper >> 8)).append(char(upper & 0xFF));
                hex += HexRecord(4, 0, high);
            }
            hex += HexRecord(0, quint16(address & 0xFFFF), bytes.mid(at, size));
            at += size;
        }
    }
    return hex + kHexEnd;
}

// What the chip held before: never 0xFF, so that an erase shows.
QByteArray EarlierFlash(qsizetype size) {
    QByteArray flash(size, 0);
    for (qsizetype i = 0; i < size; ++i)
        flash[i] = char(0x10 + (i / 3) % 0xD0);
    return flash;
}

// The flash after writing `pieces` over `earlier`: the pieces' bytes, erased (0xFF) in the
// rest of the units they touch, and what it held everywhere else. Empty when it is so;
// otherwise the first address that differs.
QString CompareFlash(const QByteArray& flash, const QByteArray& earlier,
                     const QList<QPair<quint32, quint32>>& pieces,
                     const QList<QPair<quint32, quint32>>& touched) {
    if (flash.size() != earlier.size())
        return QStringLiteral("flash of %1 bytes, %2 expected")
            .arg(flash.size())
            .arg(earlier.size());
    QByteArray want = earlier;
    for (const auto& unit : touched)
        want.replace(unit.first - 0x08000000, unit.second - unit.first,
                     QByteArray(unit.second - unit.first, '\xFF'));
    for (int n = 0; n < pieces.size(); ++n)
        want.replace(pieces[n].first - 0x08000000, pieces[n].second,
                     PieceBytes(n, pieces[n].second));
    for (qsizetype i = 0; i < flash.size(); ++i)
        if (flash[i] != want[i])
            return QStringLiteral("0x%1 holds 0x%2, expected 0x%3 (before: 0x%4)")
                .arg(0x08000000 + i, 8, 16, QLatin1Char('0'))
                .arg(quint8(flash[i]), 2, 16, QLatin1Char('0'))
                .arg(quint8(want[i]), 2, 16, QLatin1Char('0'))
                .arg(quint8(earlier[i]), 2, 16, QLatin1Char('0'));
    return {};
}

// A chip's flash full of random bytes (seeded, so a failure repeats).
QByteArray RandomFlash(qsizetype size, quint32 seed) {
    QRandomGenerator random(seed);
    QByteArray flash(size, 0);
    for (qsizetype i = 0; i < size; ++i)
        flash[i] = char(random.bounded(256));
    return flash;
}

// What an upload file holds from `address` on: the raw bytes of a .bin, the data of a .hex
// (which must start at `address` and have no gaps); empty when it does not.
QByteArray UploadedBytes(const QString& path, quint32 address) {
    const QByteArray file = ReadFile(path);
    if (!path.endsWith(".hex", Qt::CaseInsensitive))
        return file;
    const tw::FirmwareImage image = tw::ReadIntelHex(file);
    if (!image.Ok() || image.segments.size() != 1 || image.Start() != address)
        return {};
    return image.segments.first().bytes;
}

const QString kReadProtected = QStringLiteral("Warning: Device is under Read Out Protection");

} // namespace

class TestOpenProgUart : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // stm32flash itself against the emulator: the image written, then read back over the
    // bootloader's Read Memory.
    void stm32flashWritesAndReadsBack_data() {
        QTest::addColumn<QString>("ext");
        QTest::newRow("bin") << ".bin";
        QTest::newRow("hex") << ".hex";
    }
    void stm32flashWritesAndReadsBack() {
        QFETCH(QString, ext);
        BootEmulator emu(TARNWICK_BOOTEMU);
        QVERIFY2(emu.Start(), qPrintable(emu.Problem()));
        QTemporaryDir dir;
        const QByteArray image = ElfImage(kFirmware + ".elf", dir);
        QVERIFY(!image.isEmpty());

        QStringList write{"-m", "8n1", "-w", kFirmware + ext};
        if (ext == ".bin")
            write << "-S"
                  << "0x08000000";
        const ToolResult w = RunTool(TARNWICK_STM32FLASH, write << emu.Port());
        QVERIFY2(w.exitCode == 0, qPrintable(w.output));

        const QString back = dir.filePath("back.bin");
        const ToolResult r = RunTool(
            TARNWICK_STM32FLASH, {"-m", "8n1", "-r", back, "-S",
                                  QStringLiteral("0x08000000:%1").arg(image.size()), emu.Port()});
        QVERIFY2(r.exitCode == 0, qPrintable(r.output));
        QCOMPARE(ReadFile(back), image);
    }

    // The open programmer's upload, as the window runs it over UART: the file's bytes at the
    // right address and nothing else touched, on chips whose bootloaders erase differently.
    void uploadLeavesTheImage_data() {
        QTest::addColumn<QString>("chip");
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QString>("address"); // "" for the file's own addresses
        QTest::addColumn<bool>("verify");
        QTest::addColumn<QString>("deviceName");
        const QString f4 = QStringLiteral("STM32F405xx/F407xx/F415xx/F417xx");
        QTest::newRow("F4 bin") << "0x413"
                                << ".bin"
                                << "0x08000000" << false << f4;
        QTest::newRow("F4 hex, verify") << "0x413"
                                        << ".hex"
                                        << "" << true << f4;
        QTest::newRow("F4 elf") << "0x413"
                                << ".elf"
                                << "" << false << f4;
        QTest::newRow("F4 bin in sector 1") << "0x413"
                                            << ".bin"
                                            << "0x08004000" << true << f4;
        QTest::newRow("F1, erase command 0x43")
            << "0x410"
            << ".bin"
            << "0x08000400" << false << "STM32F101/F102/F103 Medium-density";
        QTest::newRow("L0, 128-byte pages") << "0x417"
                                            << ".hex"
                                            << "" << true << "STM32L05x/L06x";
        QTest::newRow("G0 elf") << "0x460"
                                << ".elf"
                                << "" << false << "STM32G07x/G08x";
    }
    void uploadLeavesTheImage() {
        QFETCH(QString, chip);
        QFETCH(QString, ext);
        QFETCH(QString, address);
        QFETCH(bool, verify);
        QFETCH(QString, deviceName);
        BootEmulator emu(TARNWICK_BOOTEMU);
        QVERIFY2(emu.Start({"--chip", chip}), qPrintable(emu.Problem()));
        QTemporaryDir dir;
        const QByteArray image = ElfImage(kFirmware + ".elf", dir);

        QStringList args{"-c", "port=" + emu.Port(), "-d", kFirmware + ext};
        if (!address.isEmpty())
            args << address;
        if (verify)
            args << "-v";
        args << "--start" << (address.isEmpty() ? QStringLiteral("0x08000000") : address);
        const ToolResult r = RunTool(TARNWICK_OPEN_PROGRAMMER, args);
        QVERIFY2(r.exitCode == 0, qPrintable(r.output));
        QVERIFY2(r.Errors().isEmpty(), qPrintable(r.output));
        for (const QString& line :
             {"Device name : " + deviceName, QStringLiteral("File download complete"),
              QStringLiteral("Start operation achieved successfully")})
            QVERIFY2(r.output.contains(line), qPrintable(line + "\n" + r.output));
        QCOMPARE(r.output.contains("Download verified successfully"), verify);
        QVERIFY2(r.output.contains(QString(50, QChar(0xB1)) + " 0%"), qPrintable(r.output));
        QVERIFY2(r.output.contains(QChar(0xDB) + QStringLiteral(" 100%")), qPrintable(r.output));

        QString why;
        const quint32 at = address.isEmpty() ? 0x08000000 : address.toUInt(nullptr, 16);
        QVERIFY2(FlashHolds(emu.StopAndReadFlash(), at, image, &why), qPrintable(why));
    }

    // A file whose pieces lie far apart or share a unit: only the pages or sectors the file
    // touches are erased, as the vendor's tool does, and whatever the chip held in the others
    // (emulated EEPROM, calibration data) stays; pieces that share a unit all arrive (one
    // write per group of units, as a second write would erase the unit again).
    void uploadErasesOnlyTheUnitsTheFileTouches_data() {
        QTest::addColumn<QString>("chip");
        QTest::addColumn<int>("flashKiB");
        QTest::addColumn<QString>("pieces");
        QTest::addColumn<QString>("touched");
        QTest::addColumn<bool>("verify");
        QTest::newRow("F4, sectors 0 and 11")
            << "0x413" << 1024 << "0x08000000+300 0x080E0000+200"
            << "0x08000000-0x08004000 0x080E0000-0x08100000" << false;
        QTest::newRow("F4, gap inside sector 0, unaligned piece in sector 2, verify")
            << "0x413" << 1024 << "0x08000000+64 0x08003F00+64 0x08008013+45"
            << "0x08000000-0x08004000 0x08008000-0x0800C000" << true;
        QTest::newRow("F4, piece across sectors 0 and 1 shares sector 1 with the next")
            << "0x413" << 1024 << "0x08003F00+512 0x08004800+16 0x08020000+8"
            << "0x08000000-0x08008000 0x08020000-0x08040000" << false;
        QTest::newRow("F7, 32 KB and 256 KB sectors")
            << "0x449" << 1024 << "0x08000000+64 0x08040000+64"
            << "0x08000000-0x08008000 0x08040000-0x08080000" << false;
        QTest::newRow("F1, 1 KB pages, erase command 0x43")
            << "0x410" << 128 << "0x08000000+100 0x08000500+10 0x080007F0+16 0x08001C00+32"
            << "0x08000000-0x08000800 0x08001C00-0x08002000" << true;
        QTest::newRow("G0, first and last 2 KB page")
            << "0x460" << 128 << "0x08000000+256 0x0801F800+64"
            << "0x08000000-0x08000800 0x0801F800-0x08020000" << false;
        QTest::newRow("L0, 128-byte pages")
            << "0x417" << 64 << "0x08000000+100 0x08000100+4"
            << "0x08000000-0x08000080 0x08000100-0x08000180" << false;
    }
    void uploadErasesOnlyTheUnitsTheFileTouches() {
        QFETCH(QString, chip);
        QFETCH(int, flashKiB);
        QFETCH(QString, pieces);
        QFETCH(QString, touched);
        QFETCH(bool, verify);
        const auto pieceList = Ranges(pieces, '+');
        BootEmulator emu(TARNWICK_BOOTEMU);
        const QByteArray earlier = EarlierFlash(flashKiB * 1024);
        QVERIFY(emu.Preload(earlier));
        QVERIFY2(emu.Start({"--chip", chip}), qPrintable(emu.Problem()));
        QTemporaryDir dir;
        const QString file = WriteFile(dir.filePath("fw.hex"), HexFile(pieceList));
        QVERIFY(!file.isEmpty());

        QStringList args{"-c", "port=" + emu.Port(), "-d", file};
        if (verify)
            args << "-v";
        args << "--start"
             << "0x08000000";
        const ToolResult r = RunTool(TARNWICK_OPEN_PROGRAMMER, args);
        QVERIFY2(r.exitCode == 0, qPrintable(r.output));
        QVERIFY2(r.Errors().isEmpty(), qPrintable(r.output));
        // One download as far as the window's log is concerned.
        for (const char* once : {"Memory Programming ...", "Download in Progress:",
                                 "File download complete", "Start operation achieved successfully"})
            QVERIFY2(r.output.count(once) == 1, qPrintable(once + ("\n" + r.output)));
        QCOMPARE(r.output.count("Download verified successfully"), verify ? 1 : 0);
        QVERIFY2(r.output.contains(QChar(0xDB) + QStringLiteral(" 100%")), qPrintable(r.output));

        const QString why =
            CompareFlash(emu.StopAndReadFlash(), earlier, pieceList, Ranges(touched, '-'));
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }

    // stm32flash numbers the F42x/F43x sectors beyond 512 KB otherwise than the chip: a file
    // that reaches there is refused over UART before anything is erased; below, it is written.
    void f42xBeyond512KbRefusedOverUart_data() {
        QTest::addColumn<QString>("pieces");
        QTest::addColumn<bool>("written");
        QTest::newRow("below 512 KB") << "0x08000000+64 0x08060000+64" << true;
        QTest::newRow("sector 8") << "0x08000000+64 0x08080000+64" << false;
    }
    void f42xBeyond512KbRefusedOverUart() {
        QFETCH(QString, pieces);
        QFETCH(bool, written);
        BootEmulator emu(TARNWICK_BOOTEMU);
        const QByteArray earlier = EarlierFlash(1024 * 1024);
        QVERIFY(emu.Preload(earlier));
        QVERIFY2(emu.Start({"--chip", "0x419"}), qPrintable(emu.Problem()));
        QTemporaryDir dir;
        const QString file = WriteFile(dir.filePath("fw.hex"), HexFile(Ranges(pieces, '+')));
        QVERIFY(!file.isEmpty());
        const ToolResult r =
            RunTool(TARNWICK_OPEN_PROGRAMMER, {"-c", "port=" + emu.Port(), "-d", file});
        QCOMPARE(r.exitCode, written ? 0 : 1);
        const QByteArray flash = emu.StopAndReadFlash();
        if (written) {
            QVERIFY2(r.Errors().isEmpty(), qPrintable(r.output));
            return;
        }
        QCOMPARE(r.Errors(),
                 QStringList{"Error: fw.hex: stm32flash erases other pages or sectors of this "
                             "chip than it writes from 0x08080000 on, where the image reaches "
                             "0x0808003F: write it over SWD (port=SWD) or with "
                             "STM32_Programmer_CLI; nothing was erased or written"});
        QVERIFY(flash == earlier);
    }

    // Over SWD the same blocks, each an st-flash write of its own from the start of its first
    // page or sector (st-flash writes from a page start only), the reset that starts the
    // firmware after the last one only.
    // For a chip not in the chip table its units are not known: the file goes as one block
    // from its first byte to its last (whatever lies between is erased, but every byte of the
    // file arrives), and a warning line says so.
    void swdWritesOneBlockPerGroupOfSectors_data() {
        QTest::addColumn<QString>("chipId");
        QTest::newRow("F4 in the chip table") << "0x0413";
        QTest::newRow("ID not in the chip table") << "0x0999";
    }
    void swdWritesOneBlockPerGroupOfSectors() {
        QFETCH(QString, chipId);
        const bool known = chipId == "0x0413";
        QTemporaryDir bin;
        const QString marker = bin.filePath("st-flash.ran");
        const auto script = [&bin](const QString& name, const QByteArray& body) {
            QFile f(bin.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("#!/bin/sh\n" + body);
            f.close();
            QVERIFY(f.setPermissions(f.permissions() | QFile::ExeOwner));
        };
        script("st-info", "printf 'Found 1 stlink programmers\\n  version:    V2J29S7\\n"
                          "  serial:     066DFF485550755187121723\\n"
                          "  flash:      1048576 (pagesize: 16384)\\n  sram:       196608\\n"
                          "  chipid:     " +
                              chipId.toUtf8() + "\\n  descr:      F4xx\\n'\n");
        script("st-flash", "echo \"$@\" >> " + marker.toUtf8() +
                               "\nwhile [ \"$1\" != write ]; do shift; done\n"
                               "cp \"$2\" " +
                               bin.path().toUtf8() +
                               "/\"$3\".bin\n"
                               "echo 'Attempting to write'\n"
                               "echo 'Flash written and verified! jolly good!'\n");
        const auto pieces = Ranges("0x08000000+300 0x08008013+45 0x080E0000+200", '+');
        const QString hex = WriteFile(bin.filePath("fw.hex"), HexFile(pieces));
        QVERIFY(!hex.isEmpty());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PATH", bin.path() + ":" + env.value("PATH"));
        const ToolResult r = RunTool(TARNWICK_OPEN_PROGRAMMER,
                                     {"-c", "port=swd", "-d", hex, "--start", "0x08000000"}, env);
        QVERIFY2(r.exitCode == 0, qPrintable(r.output));
        QCOMPARE(r.output.count("File download complete"), 1);
        QCOMPARE(r.output.count("Memory Programming ..."), 1);
        QCOMPARE(r.output.contains("Warning: device ID 0x999 is not in the open programmer's chip "
                                   "table"),
                 !known);

        QFile ran(marker);
        QVERIFY(ran.open(QIODevice::ReadOnly));
        const QStringList runs = QString::fromUtf8(ran.readAll()).split('\n', Qt::SkipEmptyParts);
        const QByteArray ff(32, '\xFF');
        QList<QPair<QString, QByteArray>> blocks{{"0x08000000", PieceBytes(0, 300) + ff.left(4)},
                                                 {"0x08008000", ff.left(0x13) + PieceBytes(1, 45)},
                                                 {"0x080E0000", PieceBytes(2, 200)}};
        if (!known) {
            QByteArray whole(0xE0000 + 200, '\xFF');
            for (int n = 0; n < pieces.size(); ++n)
                whole.replace(pieces[n].first - 0x08000000, pieces[n].second,
                              PieceBytes(n, pieces[n].second));
            blocks = {{"0x08000000", whole}};
        }
        QCOMPARE(runs.size(), blocks.size());
        for (int i = 0; i < blocks.size(); ++i) {
            QVERIFY2(runs[i].startsWith(i == blocks.size() - 1 ? "--reset write " : "write ") &&
                         runs[i].endsWith(" " + blocks[i].first),
                     qPrintable(runs.join('\n')));
            QCOMPARE(ReadFile(bin.filePath(blocks[i].first + ".bin")), blocks[i].second);
        }
    }

    // A port given by a stable name, a link to the port (as /dev/serial/by-id holds, or a
    // link the user made outside /dev): the programmer follows it to the port.
    void uploadThroughAPortLink() {
        BootEmulator emu(TARNWICK_BOOTEMU);
        QVERIFY2(emu.Start(), qPrintable(emu.Problem()));
        QTemporaryDir dir;
        const QString link = dir.filePath("usb-STMicroelectronics_STM32_STLink-if02");
        QVERIFY(QFile::link(emu.Port(), link));
        const QByteArray image = ElfImage(kFirmware + ".elf", dir);
        const ToolResult r =
            RunTool(TARNWICK_OPEN_PROGRAMMER, {"-c", "port=" + link, "-d", kFirmware + ".bin",
                                               "0x08000000", "--start", "0x08000000"});
        QVERIFY2(r.exitCode == 0, qPrintable(r.output));
        QVERIFY2(r.output.contains("File download complete"), qPrintable(r.output));
        QString why;
        QVERIFY2(FlashHolds(emu.StopAndReadFlash(), 0x08000000, image, &why), qPrintable(why));
    }

    // A bad checksum (line noise on every block from the second on), a write the bootloader
    // refuses, and a line that drops or a bootloader that goes quiet mid-way: an error line
    // in stm32flash's words, no success, exit code 1.
    void faultsFail_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("error");
        QTest::newRow("bad checksum") << "bad-checksum@2"
                                      << "Error: Failed to write memory at address 0x08000100";
        QTest::newRow("write refused") << "nack-write@2"
                                       << "Error: Failed to write memory at address 0x08000100";
        QTest::newRow("line drops") << "drop@2"
                                    << "Error: Failed to read ACK byte";
        QTest::newRow("bootloader stops answering") << "mute@2"
                                                    << "Error: Failed to read ACK byte";
    }
    void faultsFail() {
        QFETCH(QString, fault);
        QFETCH(QString, error);
        BootEmulator emu(TARNWICK_BOOTEMU);
        QVERIFY2(emu.Start({"--fault", fault}), qPrintable(emu.Problem()));
        const ToolResult r =
            RunTool(TARNWICK_OPEN_PROGRAMMER, {"-c", "port=" + emu.Port(), "-d", kFirmware + ".bin",
                                               "0x08000000", "--start", "0x08000000"});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.Errors().contains(error), qPrintable(r.output));
        QVERIFY(!r.output.contains("File download complete"));
        QVERIFY(!r.output.contains("Start operation achieved successfully"));
    }

    // Files that must never reach the chip: each is refused with an error line that names
    // the fault, before anything is erased; the flash still holds the earlier firmware.
    void hostileImagesChangeNothing_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("address"); // for .bin
        QTest::addColumn<QString>("error");
        const QByteArray hex = ReadFile(kFirmware + ".hex");
        const QByteArray good = HexRecord(0, 0, "\x01\x02\x03\x04");
        QByteArray badSum = good;
        badSum[badSum.size() - 2] = badSum[badSum.size() - 2] == '0' ? '1' : '0';
        QByteArray badChar = good;
        badChar[6] = 'Z';
        QByteArray noSegments = ReadFile(kFirmware + ".elf");
        noSegments[44] = noSegments[45] = 0; // e_phnum
        QTest::newRow("bad checksum") << "fw.hex" << kHexUpper0800 + badSum + kHexEnd << ""
                                      << "Error: fw.hex: line 2: bad checksum";
        QTest::newRow("bad character") << "fw.hex" << kHexUpper0800 + badChar + kHexEnd << ""
                                       << "Error: fw.hex: line 2: character 'Z'";
        QTest::newRow("no end record")
            << "fw.hex" << hex.left(hex.indexOf('\n', hex.size() / 2) + 1) << ""
            << "Error: fw.hex: line ";
        QTest::newRow("overlapping records")
            << "fw.hex" << kHexUpper0800 + good + HexRecord(0, 3, "\xAA") + kHexEnd << ""
            << "Error: fw.hex: line 3: the data at 0x08000003 overlaps";
        QTest::newRow("address outside flash (RAM)")
            << "fw.hex"
            << ":020000042000DA\n" + good + kHexEnd << ""
            << "Error: fw.hex: the image's data at 0x20000000..0x20000003 (4 bytes) lies "
               "outside the chip's flash 0x08000000..0x080FFFFF (1024 KB)";
        QTest::newRow("bin past the end of flash")
            << "fw.bin" << QByteArray(512, '\x55') << "0x080FFF00"
            << "Error: fw.bin: the image's data at 0x080FFF00..0x081000FF";
        QTest::newRow("oversize bin")
            << "fw.bin" << QByteArray(1024 * 1024 + 1, '\x55') << "0x08000000"
            << "Error: fw.bin: the image's data at 0x08000000..0x08100000";
        QTest::newRow("empty bin") << "fw.bin" << QByteArray() << "0x08000000"
                                   << "Error: fw.bin: the file is empty";
        QTest::newRow("empty hex") << "fw.hex" << QByteArray() << ""
                                   << "Error: fw.hex: the file is empty";
        // 132 bytes: one record at the flash start, one at the top of the address space.
        const QByteArray sixteen(16, '\x5A');
        QTest::newRow("record at the top of the address space")
            << "fw.hex"
            << kHexUpper0800 + HexRecord(0, 0, sixteen) + ":02000004FFFFFC\n" +
                   HexRecord(0, 0xFFF0, sixteen) + kHexEnd
            << ""
            << "Error: fw.hex: the image's data at 0xFFFFFFF0..0xFFFFFFFF (16 bytes) lies "
               "outside the chip's flash";
        QByteArray x86 = ReadFile(kFirmware + ".elf");
        x86[18] = 3; // e_machine EM_386
        x86[19] = 0;
        QTest::newRow("ELF for x86")
            << "fw.elf" << x86 << ""
            << "Error: fw.elf: the ELF file is built for x86 (Intel 80386), not for ARM";
        QTest::newRow("ELF without loadable segments")
            << "fw.elf" << noSegments << ""
            << "Error: fw.elf: the ELF file has no loadable";
    }
    void hostileImagesChangeNothing() {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, address);
        QFETCH(QString, error);
        BootEmulator emu(TARNWICK_BOOTEMU);
        QTemporaryDir dir;
        const QByteArray earlier = ElfImage(kFirmware + ".elf", dir);
        {
            QFile flash(emu.ImagePath()); // the chip already holds a firmware
            QVERIFY(flash.open(QIODevice::WriteOnly));
            flash.write(earlier + QByteArray(1024 * 1024 - earlier.size(), '\xFF'));
        }
        QVERIFY2(emu.Start(), qPrintable(emu.Problem()));
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();

        QStringList args{"-c", "port=" + emu.Port(), "-e", "all", "-d", file.fileName()};
        if (!address.isEmpty())
            args << address;
        args << "-v"
             << "--start"
             << "0x08000000";
        const ToolResult r = RunTool(TARNWICK_OPEN_PROGRAMMER, args);
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.Errors().size(), 1);
        QVERIFY2(r.Errors().first().startsWith(error), qPrintable(r.output));
        for (const char* never : {"Mass erase", "File download complete", "Start operation"})
            QVERIFY2(!r.output.contains(never), qPrintable(r.output));
        QString why;
        QVERIFY2(FlashHolds(emu.StopAndReadFlash(), 0x08000000, earlier, &why), qPrintable(why));
    }

    // Over SWD the chip's own flash size (st-info) decides before st-flash is run at all: a
    // 64 KB F103 with a 1 MB image is refused; an image that fits is written.
    void swdImageOutsideFlashNeverReachesStFlash_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("written");
        QTest::newRow("fits") << qint64(64 * 1024) << true;
        QTest::newRow("one byte too many") << qint64(64 * 1024 + 1) << false;
    }
    void swdImageOutsideFlashNeverReachesStFlash() {
        QFETCH(qint64, size);
        QFETCH(bool, written);
        QTemporaryDir bin;
        const QString marker = bin.filePath("st-flash.ran");
        const auto script = [&bin](const QString& name, const QByteArray& body) {
            QFile f(bin.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("#!/bin/sh\n" + body);
            f.close();
            QVERIFY(f.setPermissions(f.permissions() | QFile::ExeOwner));
        };
        script("st-info", "printf 'Found 1 stlink programmers\\n  version:    V2J29S7\\n"
                          "  serial:     066DFF485550755187121723\\n"
                          "  flash:      65536 (pagesize: 1024)\\n  sram:       20480\\n"
                          "  chipid:     0x0410\\n  descr:      F1xx Medium-density\\n'\n");
        script("st-flash", "echo \"$@\" >> " + marker.toUtf8() +
                               "\necho 'Flash written and verified! jolly good!'\n");
        QFile image(bin.filePath("fw.bin"));
        QVERIFY(image.open(QIODevice::WriteOnly));
        image.write(QByteArray(size, '\x5A'));
        image.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PATH", bin.path() + ":" + env.value("PATH"));
        const ToolResult r =
            RunTool(TARNWICK_OPEN_PROGRAMMER,
                    {"-c", "port=swd", "-e", "all", "-d", image.fileName(), "0x08000000"}, env);
        QCOMPARE(r.exitCode, written ? 0 : 1);
        QCOMPARE(QFile::exists(marker), written);
        if (!written)
            QCOMPARE(r.Errors(),
                     QStringList{"Error: fw.bin: the image's data at 0x08000000..0x08010000 "
                                 "(65537 bytes) lies outside the chip's flash "
                                 "0x08000000..0x0800FFFF (64 KB), nothing was erased or written"});
    }

    // The open programmer reads the chip back: what the emulated flash holds (random bytes) is
    // what the file holds, raw or as Intel HEX, a HEX file's data records 16 bytes each (a
    // record never crosses a 64 KiB boundary: a new type-04 record starts there).
    void uploadReadsWhatTheChipHolds_data() {
        QTest::addColumn<QString>("chip");
        QTest::addColumn<int>("flashKiB");
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("name");
        QTest::newRow("F1, the whole flash, bin")
            << "0x410" << 128 << "0x08000000" << 128 * 1024 << "backup.bin";
        QTest::newRow("F1, the whole flash, hex")
            << "0x410" << 128 << "0x08000000" << 128 * 1024 << "backup.hex";
        QTest::newRow("F4, unaligned piece, hex in capitals")
            << "0x413" << 1024 << "0x08004013" << 1001 << "PART.HEX";
        QTest::newRow("F4, across a 64 KiB boundary, hex")
            << "0x413" << 1024 << "0x0800FFF8" << 40 << "across.hex";
        QTest::newRow("F4, the last bytes of the flash, bin")
            << "0x413" << 1024 << "0x080FFF00" << 256 << "top.bin";
    }
    void uploadReadsWhatTheChipHolds() {
        QFETCH(QString, chip);
        QFETCH(int, flashKiB);
        QFETCH(QString, address);
        QFETCH(int, size);
        QFETCH(QString, name);
        BootEmulator emu(TARNWICK_BOOTEMU);
        const QByteArray flash = RandomFlash(flashKiB * 1024, 7);
        QVERIFY(emu.Preload(flash));
        QVERIFY2(emu.Start({"--chip", chip}), qPrintable(emu.Problem()));
        QTemporaryDir dir;
        const QString file = dir.filePath(name);
        const ToolResult r =
            RunTool(TARNWICK_OPEN_PROGRAMMER,
                    {"-c", "port=" + emu.Port(), "-u", address, QString::number(size), file});
        QVERIFY2(r.exitCode == 0, qPrintable(r.output));
        QVERIFY2(r.Errors().isEmpty(), qPrintable(r.output));
        for (const QString& line :
             {QStringLiteral("\nUPLOADING ...\n"),
              QStringLiteral("\n  Size          : %1 Bytes\n").arg(size),
              QStringLiteral("\nRead progress:\n"), QChar(0xDB) + QStringLiteral(" 100%\n"),
              QStringLiteral("\nData read successfully\n")})
            QVERIFY2(r.output.contains(line), qPrintable(line + r.output));
        const quint32 at = address.toUInt(nullptr, 16);
        QCOMPARE(UploadedBytes(file, at), flash.mid(at - 0x08000000, size));
        if (name.endsWith(".hex", Qt::CaseInsensitive)) {
            const QList<QByteArray> lines = ReadFile(file).split('\n');
            for (const QByteArray& line : lines) {
                if (!line.startsWith(":") || line.mid(7, 2) != "00")
                    continue;
                const quint32 lineAddress = (line.mid(3, 4).toUInt(nullptr, 16));
                const int bytes = int(line.mid(1, 2).toUInt(nullptr, 16));
                // 16 bytes a record, fewer only at the end or before a 64 KiB boundary
                QVERIFY2(bytes == 16 || lineAddress + bytes == 0x10000 ||
                             &line == &lines[lines.size() - 3],
                         line.constData());
            }
        }
        QDir folder(dir.path());
        QCOMPARE(folder.entryList(QDir::Files), QStringList{name}); // no temporary file left
        QCOMPARE(emu.StopAndReadFlash(), flash);                    // reading changed nothing
    }

    // A read the user ends half-way leaves no partial file: an earlier backup under the same
    // name keeps its bytes, and nothing else appears in the folder.
    void interruptedUploadLeavesNoPartialFile() {
        BootEmulator emu(TARNWICK_BOOTEMU);
        QVERIFY(emu.Preload(RandomFlash(1024 * 1024, 11)));
        QVERIFY2(emu.Start(), qPrintable(emu.Problem()));
        QTemporaryDir dir;
        const QString file = WriteFile(dir.filePath("backup.bin"), "the earlier backup");
        QVERIFY(!file.isEmpty());
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(TARNWICK_OPEN_PROGRAMMER,
                {"-c", "port=" + emu.Port(), "-u", "0x08000000", "0x100000", file});
        QVERIFY(p.waitForStarted());
        QByteArray output;
        QDeadlineTimer deadline(60000);
        while (!output.contains("\xDB") && !deadline.hasExpired() &&
               p.state() == QProcess::Running) {
            p.waitForReadyRead(100);
            output += p.readAll();
        }
        QVERIFY2(p.state() == QProcess::Running, output.constData()); // still reading
        p.kill();
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(ReadFile(file), QByteArray("the earlier backup"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"backup.bin"});
    }

    // A read-protected chip (level 1) refuses to be read, written, erased or to show its option
    // bytes: the open programmer says so in the vendor tool's words and fails, and the flash
    // keeps what it held.
    void protectedChipRefuses_data() {
        QTest::addColumn<QStringList>("ops");
        QTest::addColumn<QString>("command"); // the one the bootloader refuses
        // the level from the file an earlier emulator left beside the image, not --protected
        QTest::addColumn<bool>("keptLevel");
        QTest::newRow("upload") << QStringList{"-u", "0x08000000", "256", "$DIR/back.bin"} << "0x11"
                                << false;
        QTest::newRow("download") << QStringList{"-d", kFirmware + ".bin", "0x08000000", "--start"}
                                  << "0x44" << false;
        QTest::newRow("full erase") << QStringList{"-e", "all"} << "0x44" << false;
        QTest::newRow("start") << QStringList{"--start", "0x08000000"} << "0x21" << false;
        QTest::newRow("option bytes") << QStringList{"-ob", "displ"} << "0x11" << false;
        QTest::newRow("upload, level kept from an earlier run")
            << QStringList{"-u", "0x08000000", "256", "$DIR/back.bin"} << "0x11" << true;
    }
    void protectedChipRefuses() {
        QFETCH(QStringList, ops);
        QFETCH(QString, command);
        QFETCH(bool, keptLevel);
        QTemporaryDir dir;
        ops.replaceInStrings("$DIR", dir.path());
        BootEmulator emu(TARNWICK_BOOTEMU);
        const QByteArray flash = RandomFlash(1024 * 1024, 3);
        QVERIFY(emu.Preload(flash));
        if (keptLevel)
            QVERIFY(!WriteFile(emu.ImagePath() + ".rdp", "1").isEmpty());
        QVERIFY2(emu.Start(keptLevel ? QStringList{} : QStringList{"--protected"}),
                 qPrintable(emu.Problem()));
        const ToolResult r =
            RunTool(TARNWICK_OPEN_PROGRAMMER, QStringList{"-c", "port=" + emu.Port()} + ops);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.Errors().first().endsWith("Got NACK from device on command " + command),
                 qPrintable(r.output));
        const QStringList lines = r.output.split('\n');
        QCOMPARE(lines.count(kReadProtected), 1);
        QVERIFY(lines.indexOf(kReadProtected) < lines.indexOf(r.Errors().first()));
        for (const char* never :
             {"Data read successfully", "File download complete",
              "Mass erase command correctly executed.", "Start operation", "OPTION BYTES BANK"})
            QVERIFY2(!r.output.contains(never), qPrintable(r.output));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{});
        QCOMPARE(emu.StopAndReadFlash(), flash);
    }

    // Protection round trip over the bootloader: level 0 shown, level 1 set (reads refused
    // from then on, and the level outlives the emulator's process), level 2 refused as
    // permanent, -rdu back to level 0 with the flash erased and writable again.
    void protectionRoundTrip() {
        BootEmulator emu(TARNWICK_BOOTEMU);
        const QByteArray flash = RandomFlash(1024 * 1024, 5);
        QVERIFY(emu.Preload(flash));
        QVERIFY2(emu.Start(), qPrintable(emu.Problem()));
        QTemporaryDir dir;
        const QStringList c{"-c", "port=" + emu.Port()};
        const QString level = emu.ImagePath() + ".rdp";

        ToolResult r = RunTool(TARNWICK_OPEN_PROGRAMMER, c + QStringList{"-ob", "displ"});
        QVERIFY2(r.exitCode == 0, qPrintable(r.output));
        QVERIFY2(r.output.contains("\n     RDP          : 0xAA (Level 0, no protection)\n"),
                 qPrintable(r.output));
        QVERIFY2(r.output.contains("\n     0x1fffc000   : FF AA FF FF FF FF FF FF\n"),
                 qPrintable(r.output));

        r = RunTool(TARNWICK_OPEN_PROGRAMMER, c + QStringList{"-ob", "RDP=0xBB"});
        QVERIFY2(r.exitCode == 0, qPrintable(r.output));
        QVERIFY(r.output.contains("\nOption Bytes successfully programmed\n"));
        QCOMPARE(ReadFile(level), QByteArray("1"));
        r = RunTool(TARNWICK_OPEN_PROGRAMMER,
                    c + QStringList{"-u", "0x08000000", "16", dir.filePath("b.bin")});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.output.contains(kReadProtected), qPrintable(r.output));

        r = RunTool(TARNWICK_OPEN_PROGRAMMER, c + QStringList{"-ob", "rdp=0xCC"});
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.Errors().size(), 1);
        QVERIFY2(r.Errors().first().startsWith("Error: RDP level 2 (0xCC) is permanent"),
                 qPrintable(r.output));
        QCOMPARE(ReadFile(level), QByteArray("1"));

        r = RunTool(TARNWICK_OPEN_PROGRAMMER,
                    c + QStringList{"-rdu", "-d", kFirmware + ".bin", "0x08000000"});
        QVERIFY2(r.exitCode == 0, qPrintable(r.output));
        QVERIFY(r.output.contains("File download complete"));
        QCOMPARE(ReadFile(level), QByteArray("0"));
        const QByteArray image = ElfImage(kFirmware + ".elf", dir);
        QString why;
        QVERIFY2(FlashHolds(emu.StopAndReadFlash(), 0x08000000, image, &why), qPrintable(why));
    }

    // Over SWD an upload is st-flash's read into a binary of the open programmer's own, saved
    // as the file's name asks; the protection commands are refused by name before any tool
    // runs (stlink-tools cannot remove the read-out protection).
    void swdUploadAndProtection_data() {
        QTest::addColumn<QStringList>("ops");
        QTest::addColumn<QString>("stFlashRun"); // "" when st-flash must not run
        QTest::addColumn<QString>("error");
        QTest::newRow("upload, hex") << QStringList{"-u", "0x08004000", "0x300", "$DIR/up.hex"}
                                     << "read $TMP 0x08004000 0x300"
                                     << "";
        QTest::newRow("upload under reset, bin")
            << QStringList{"-u", "0x08000000", "768", "$DIR/up.bin"}
            << "--connect-under-reset read $TMP 0x08000000 0x300"
            << "";
        const QString refused = QStringLiteral(
            "Error: the open programmer does not read or change the read-out protection over "
            "SWD");
        QTest::newRow("-rdu") << QStringList{"-rdu"} << "" << refused;
        QTest::newRow("-ob displ") << QStringList{"-ob", "displ"} << "" << refused;
        QTest::newRow("RDP level 1") << QStringList{"-ob", "RDP=0xBB"} << "" << refused;
    }
    void swdUploadAndProtection() {
        QFETCH(QStringList, ops);
        QFETCH(QString, stFlashRun);
        QFETCH(QString, error);
        QTemporaryDir bin;
        const QString marker = bin.filePath("st-flash.ran");
        const auto script = [&bin](const QString& name, const QByteArray& body) {
            QFile f(bin.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("#!/bin/sh\n" + body);
            f.close();
            QVERIFY(f.setPermissions(f.permissions() | QFile::ExeOwner));
        };
        script("st-info", "printf 'Found 1 stlink programmers\\n  version:    V2J29S7\\n"
                          "  serial:     066DFF485550755187121723\\n"
                          "  flash:      1048576 (pagesize: 16384)\\n  sram:       196608\\n"
                          "  chipid:     0x0413\\n  descr:      F4xx\\n'\n");
        const QByteArray chip = RandomFlash(0x300, 9);
        const QString chipBytes = WriteFile(bin.filePath("chip.bin"), chip);
        script("st-flash", "echo \"$@\" >> " + marker.toUtf8() +
                               "\nwhile [ \"$1\" != read ]; do shift; done\ncp " +
                               chipBytes.toUtf8() + " \"$2\"\n");
        QTemporaryDir dir;
        ops.replaceInStrings("$DIR", dir.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PATH", bin.path() + ":" + env.value("PATH"));
        const QStringList connect{"-c", "port=swd",
                                  stFlashRun.startsWith("--connect") ? "mode=UR" : "mode=normal"};
        const ToolResult r = RunTool(TARNWICK_OPEN_PROGRAMMER, connect + ops, env);
        QCOMPARE(r.exitCode, error.isEmpty() ? 0 : 1);
        if (!error.isEmpty()) {
            QCOMPARE(r.Errors().size(), 1);
            QVERIFY2(r.Errors().first().startsWith(error), qPrintable(r.output));
            QVERIFY(!QFile::exists(marker));
            return;
        }
        QVERIFY2(r.output.contains("\nData read successfully\n"), qPrintable(r.output));
        const QStringList runs =
            QString::fromUtf8(ReadFile(marker)).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(runs.size(), 1);
        QString run = runs.first();
        run.replace(QRegularExpression(" /\\S+ "), " $TMP ");
        QCOMPARE(run, stFlashRun);
        QCOMPARE(UploadedBytes(ops.last(), ops.at(1).toUInt(nullptr, 16)), chip);
    }

    // The chip query over UART names the chip as the vendor's tool does.
    void queryNamesTheChip() {
        BootEmulator emu(TARNWICK_BOOTEMU);
        QVERIFY2(emu.Start({"--chip", "0x415"}), qPrintable(emu.Problem()));
        const ToolResult r = RunTool(TARNWICK_OPEN_PROGRAMMER, {"-c", "port=" + emu.Port()});
        QVERIFY2(r.exitCode == 0, qPrintable(r.output));
        QVERIFY2(r.output.contains("\nDevice name : STM32L47x/L48x\n"), qPrintable(r.output));
        QVERIFY(r.output.contains("parity = none")); // a pseudo-terminal runs 8N1
    }

    // What cannot work says in one line what to do.
    void setUpProblems_data() {
        QTest::addColumn<QString>("port");
        QTest::addColumn<bool>("withoutStm32flash");
        QTest::addColumn<QString>("error");
        QTest::newRow("stm32flash not installed")
            << "" << true
            << "Error: stm32flash is not installed: install the Debian package stm32flash "
               "(sudo apt-get install stm32flash)";
        // In a folder of the test's own: any /dev name might be a port on some machine.
        QTest::newRow("no such port")
            << "$DIR/ttyUSB97" << false
            << "Error: serial port $DIR/ttyUSB97 does not exist: check the cable and the port name";
        QTest::newRow("not a serial port")
            << "/dev/null" << false << "Error: /dev/null is not a serial port";
    }
    void setUpProblems() {
        QFETCH(QString, port);
        QFETCH(bool, withoutStm32flash);
        QFETCH(QString, error);
        QTemporaryDir portDir;
        port.replace("$DIR", portDir.path());
        error.replace("$DIR", portDir.path());
        BootEmulator emu(TARNWICK_BOOTEMU);
        QVERIFY2(emu.Start(), qPrintable(emu.Problem()));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        QTemporaryDir emptyBin;
        if (withoutStm32flash)
            env.insert("PATH", emptyBin.path());
        const ToolResult r = RunTool(
            TARNWICK_OPEN_PROGRAMMER,
            {"-c", "port=" + (port.isEmpty() ? emu.Port() : port), "-d", kFirmware + ".bin"}, env);
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.Errors(), QStringList{error});
    }

    // A port the user may not open (root is let in everywhere, so the run drops to "nobody").
    void portWithoutPermission() {
        if (::geteuid() != 0)
            QSKIP("needs root to run the programmer as another user");
        const QString setpriv = QStandardPaths::findExecutable("setpriv");
        if (setpriv.isEmpty())
            QSKIP("setpriv (util-linux) not found");
        BootEmulator emu(TARNWICK_BOOTEMU);
        QVERIFY2(emu.Start(), qPrintable(emu.Problem()));
        QVERIFY(QFile::setPermissions(emu.Port(), QFile::ReadOwner | QFile::WriteOwner));
        QProcess probe; // the programmer itself must be reachable for "nobody"
        probe.start(setpriv, {"--reuid=nobody", "--regid=nogroup", "--clear-groups", "test", "-x",
                              TARNWICK_OPEN_PROGRAMMER});
        probe.waitForFinished();
        if (probe.exitCode() != 0)
            QSKIP("the build folder is not open to other users");
        const ToolResult r =
            RunTool(setpriv, {"--reuid=nobody", "--regid=nogroup", "--clear-groups",
                              TARNWICK_OPEN_PROGRAMMER, "-c", "port=" + emu.Port()});
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.Errors(),
                 QStringList{"Error: no permission to open serial port " + emu.Port() +
                             ": add your user to the dialout group (sudo usermod -aG dialout "
                             "$USER), then log out and in again"});
    }
};

QTEST_GUILESS_MAIN(TestOpenProgUart)
#include "tst_openprog_uart.moc"
