// The open programmer's readers of the driven tools' output and its command lines. The
// stm32flash samples are stm32flash 0.7's own output (Debian 12) against the emulated
// bootloader; the stlink-tools samples are taken from the stlink project's bug reports, as
// the source of each row says, since no test here has an ST-Link.

#include "ChipTable.h"
#include "DeviceIds.h"
#include "EmuChips.h"
#include "Printer.h"
#include "ToolCommands.h"
#include "ToolReaders.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace openprog;

namespace {

// Collects the programmer's lines; the bar's bytes are shown as "-" (to do) and "#" (done).
struct Lines {
    QStringList lines;
    Printer out{[this](const QByteArray& line) {
        QByteArray shown = line;
        shown.replace('\xB1', '-').replace('\xDB', '#');
        lines << QString::fromUtf8(shown);
    }};
    QStringList Errors() const { return lines.filter(QRegularExpression("^Error")); }
};

// stm32flash 0.7 writing a 276-byte image with verify and start, as it prints into a pipe
// (standard error merged): the progress is redrawn in place with CR.
const QByteArray kStm32flashUpload =
    "stm32flash 0.7\n\nhttp://stm32flash.sourceforge.net/\n\nUsing Parser : Raw BINARY\n"
    "Size         : 276\nInterface serial_posix: 115200 8N1\nVersion      : 0x31\n"
    "Option 1     : 0x00\nOption 2     : 0x00\nDevice ID    : 0x0413 (STM32F40xxx/41xxx)\n"
    "- RAM        : Up to 128KiB  (12288b reserved by bootloader)\n"
    "- Flash      : Up to 1024KiB (size first sector: 1x16384)\n- Option RAM : 16b\n"
    "- System RAM : 30KiB\nWrite to memory\nErasing memory\n"
    "\rWrote and verified address 0x08000100 (92.75%) "
    "\rWrote and verified address 0x08000114 (100.00%) Done.\n\n"
    "Starting execution at address 0x08000000... done.\n\n";

} // namespace

class TestOpenProgReaders : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A whole upload, whatever way the output is cut into chunks.
    void stm32flashUpload_data() {
        QTest::addColumn<int>("chunk");
        QTest::newRow("one chunk") << 0;
        QTest::newRow("byte by byte") << 1;
        QTest::newRow("seven bytes") << 7;
    }
    void stm32flashUpload() {
        QFETCH(int, chunk);
        Lines l;
        Stm32flashReader reader(l.out, "/dev/pts/3", "115200", false,
                                {"F407Blink.bin", 276, "0x08000000"}, true);
        const int step = chunk ? chunk : int(kStm32flashUpload.size());
        for (int i = 0; i < kStm32flashUpload.size(); i += step)
            reader.Feed(kStm32flashUpload.mid(i, step));
        reader.Finish(0, "stm32flash");

        QStringList lines = l.lines;
        const qsizetype elapsed = lines.indexOf(QRegularExpression("Time elapsed.*"));
        QVERIFY(elapsed > 0);
        lines[elapsed] = "Time elapsed";
        const QString todo(50, '-');
        QCOMPARE(lines,
                 (QStringList{"Serial Port /dev/pts/3 is successfully opened.",
                              "Port configuration: parity = none, baudrate = 115200, data-bit = "
                              "8, stop-bit = 1.0, flow-control = off",
                              "Activating device: OK",
                              "Chip ID: 0x413",
                              "BootLoader protocol version: 3.1",
                              "Device ID   : 0x413",
                              "Device name : STM32F405xx/F407xx/F415xx/F417xx",
                              "Flash size  : 1 MBytes",
                              "Device type : MCU",
                              "",
                              "",
                              "",
                              "Memory Programming ...",
                              "Opening and parsing file: F407Blink.bin",
                              "  File          : F407Blink.bin",
                              "  Size          : 276 Bytes",
                              "  Address       : 0x08000000",
                              "",
                              "",
                              "Erasing memory corresponding to segment 0:",
                              "Download in Progress:",
                              todo + " 0%",
                              QString(46, '#') + " 92%",
                              "#### 100%",
                              "",
                              "File download complete",
                              "Time elapsed",
                              "",
                              "",
                              "Verifying ...",
                              "",
                              "",
                              "Download verified successfully",
                              "",
                              "",
                              "RUNNING Program ...",
                              "  Address:      : 0x08000000",
                              "Start operation achieved successfully"}));
    }

    // Each of stm32flash's failures becomes one "Error: ..." line in its own words; a tool
    // that fails without a word still ends in one.
    void stm32flashFailures_data() {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("errors");
        QTest::newRow("write refused")
            << QByteArray("Write to memory\nErasing memory\n"
                          "\rWrote address 0x08000100 (50.00%) Got NACK from device on command "
                          "0x31\nFailed to write memory at address 0x08000100\n")
            << 1
            << QStringList{"Error: Got NACK from device on command 0x31",
                           "Error: Failed to write memory at address 0x08000100"};
        QTest::newRow("line dropped")
            << QByteArray("Write to memory\nErasing memory\nFailed to read ACK byte\n"
                          "Failed to write memory at address 0x08000000\n")
            << 1
            << QStringList{"Error: Failed to read ACK byte",
                           "Error: Failed to write memory at address 0x08000000"};
        QTest::newRow("erase refused")
            << QByteArray("Write to memory\nErasing memory\nFailed to erase memory\n") << 1
            << QStringList{"Error: Failed to erase memory"};
        QTest::newRow("parity on a pseudo-terminal")
            << QByteArray("Failed to set terminal flags\nError probing interface "
                          "\"serial_posix\"\nCannot handle device \"/dev/pts/0\"\n"
                          "Failed to open port: /dev/pts/0\n")
            << 1
            << QStringList{"Error: Failed to set terminal flags",
                           "Error probing interface \"serial_posix\"",
                           "Error: Cannot handle device \"/dev/pts/0\"",
                           "Error: Failed to open port: /dev/pts/0"};
        QTest::newRow("silent failure") << QByteArray("stm32flash 0.7\n") << 2
                                        << QStringList{"Error: stm32flash ended with exit code 2"};
        QTest::newRow("could not be started")
            << QByteArray() << -1 << QStringList{"Error: stm32flash could not be run"};
    }
    void stm32flashFailures() {
        QFETCH(QByteArray, output);
        QFETCH(int, exitCode);
        QFETCH(QStringList, errors);
        Lines l;
        Stm32flashReader reader(l.out, "/dev/ttyUSB0", "115200", true, {"a.bin", 4, "0x08000000"},
                                false);
        reader.Feed(output);
        reader.Finish(exitCode, "stm32flash");
        QCOMPARE(l.Errors(), errors);
        QVERIFY(!l.lines.contains("File download complete"));
        QVERIFY(l.out.SawError());
    }

    // stm32flash's progress lines, read without regular expressions: the percentage as a
    // number, both wordings, what shares the line after it, and lines that only look like
    // progress.
    void stm32flashProgressLines_data() {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QStringList>("lines");
        const QString todo(50, '-');
        QTest::newRow("fraction") << QByteArray("\rWrote address 0x08000100 (33.33%) ")
                                  << QStringList{"Download in Progress:", todo + " 0%",
                                                 QString(16, '#') + " 33%"};
        QTest::newRow("whole number, verified")
            << QByteArray("\rWrote and verified address 0x0800FF00 (4%) ")
            << QStringList{"Download in Progress:", todo + " 0%", "## 4%"};
        QTest::newRow("two steps in one block")
            << QByteArray("\rWrote address 0x08000100 (1.99%) \rWrote address 0x08000200 (2.00%) ")
            << QStringList{"Download in Progress:", todo + " 0%", "# 2%"};
        QTest::newRow("not a number") << QByteArray("\rWrote address 0x08000100 (1.2.3%) ")
                                      << QStringList{"Download in Progress:", todo + " 0%"};
        QTest::newRow("failure after it")
            << QByteArray("\rWrote address 0x08000100 (50.00%) Got NACK from device\n")
            << QStringList{"Download in Progress:", todo + " 0%", QString(25, '#') + " 50%",
                           "Error: Got NACK from device"};
        QTest::newRow("no address") << QByteArray("Wrote address (50.00%)\n")
                                    << QStringList{"Error: Wrote address (50.00%)"};
        QTest::newRow("no percent sign") << QByteArray("Wrote address 0x08000100 (50.00)\n")
                                         << QStringList{"Error: Wrote address 0x08000100 (50.00)"};
    }
    void stm32flashProgressLines() {
        QFETCH(QByteArray, output);
        QFETCH(QStringList, lines);
        Lines l;
        Stm32flashReader reader(l.out, "/dev/ttyUSB0", "115200", true, {"a.bin", 4, "0x08000000"},
                                false);
        reader.Feed(output);
        reader.Finish(0, "stm32flash");
        QCOMPARE(l.lines, lines);
    }

    // A file written in several blocks, one stm32flash or st-flash run each, reads as one
    // download: the file lines once, an erase line per block (as the vendor's tool gives one
    // per segment), one bar whose cells add up to 50 across the runs, in each block's share,
    // and the end lines once, after the last block.
    void blocksReadAsOneDownload_data() {
        QTest::addColumn<bool>("stFlash");
        QTest::newRow("stm32flash") << false;
        QTest::newRow("st-flash") << true;
    }
    void blocksReadAsOneDownload() {
        QFETCH(bool, stFlash);
        const QByteArray stm32flashRun =
            "Write to memory\nErasing memory\n\rWrote and verified address 0x08000100 (50.00%) "
            "\rWrote and verified address 0x08000200 (100.00%) Done.\n";
        const QByteArray stFlashRun =
            "2022-09-29T14:32:12 INFO common.c: Attempting to write 512 (0x200) bytes to stm32 "
            "address: 134217728 (0x8000000)\n2022-09-29T14:32:12 INFO common.c: Finished "
            "erasing 1 pages of 16384 (0x4000) bytes\n1/2 pages written\n2/2 pages written\n"
            "2022-09-29T14:32:13 INFO common.c: Flash written and verified! jolly good!\n";
        Lines l;
        DownloadInfo block{"fw.hex", 1024, "0x08000000"};
        block.blocks = 2;
        block.percentShare = 25;
        for (int i = 0; i < 2; ++i) {
            block.block = i;
            if (i == 1) {
                block.percentBefore = 25;
                block.percentShare = 75;
            }
            if (stFlash) {
                StFlashReader reader(l.out, block, true);
                reader.Feed(stFlashRun);
                reader.Finish(0, "st-flash");
            } else {
                Stm32flashReader reader(l.out, "/dev/pts/3", "115200", false, block, true);
                reader.Feed(stm32flashRun);
                reader.Finish(0, "stm32flash");
            }
        }
        QVERIFY2(l.Errors().isEmpty(), qPrintable(l.lines.join('\n')));
        for (const char* once :
             {"Memory Programming ...", "  File          : fw.hex", "  Size          : 1024 Bytes",
              "Download in Progress:", "File download complete", "Download verified successfully"})
            QVERIFY2(l.lines.count(once) == 1, once);
        QVERIFY(l.lines.contains("Erasing memory corresponding to segment 0:"));
        QVERIFY(l.lines.contains("Erasing memory corresponding to segment 1:"));
        // The first block ends at a quarter of the bar; the cells add up to 50, once.
        QVERIFY2(l.lines.contains(QString(6, '#') + " 25%"), qPrintable(l.lines.join('\n')));
        const QStringList cells = l.lines.filter(QRegularExpression("^#+ \\d+%$"));
        qsizetype done = 0;
        for (const QString& c : cells)
            done += c.count('#');
        QCOMPARE(done, 50);
        QCOMPARE(l.lines.filter("100%").size(), 1);
        QVERIFY(l.lines.indexOf("File download complete") >
                l.lines.indexOf("Erasing memory corresponding to segment 1:"));
    }

    // The bar: runs of done cells only when a cell is reached, adding up to 50, the last
    // one "100%"; no group says "0%" (the log skips such a group).
    void barFromProgress() {
        Lines l;
        l.out.BarStart();
        for (const double p : {0.5, 1.0, 1.99, 2.0, 33.3, 33.4, 99.99, 100.0, 100.0})
            l.out.BarProgress(p);
        QCOMPARE(l.lines,
                 (QStringList{"Download in Progress:", QString(50, '-') + " 0%", "# 2%",
                              QString(15, '#') + " 33%", QString(33, '#') + " 99%", "# 100%"}));
    }

    // st-info --probe, as stlink-tools print it.
    void stInfo_data() {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QStringList>("lines");
        // stlink-org/stlink issue 1273 (st-info 1.7.0, NUCLEO-WL55JC): the flash size unknown.
        QTest::newRow("stlink 1.7.0, issue 1273")
            << QByteArray("Found 1 stlink programmers\n  version:    V3J10\n"
                          "  serial:     003000175553500920393256\n  flash:      0 (pagesize: 0)\n"
                          "  sram:       0\n  chipid:     0x0497\n")
            << true
            << QStringList{"ST-LINK SN  : 003000175553500920393256",
                           "ST-LINK FW  : V3J10",
                           "Device ID   : 0x497",
                           "Device name : STM32WLxx",
                           "Device type : MCU",
                           ""};
        // A project's README (STM32F411CE board): dev-type instead of descr.
        QTest::newRow("with flash and dev-type")
            << QByteArray("Found 1 stlink programmers\nversion: V2J43S28\n"
                          "serial: 0671FF343056363043090732\nflash: 524288 (pagesize: 16384)\n"
                          "sram: 131072\nchipid: 0x431\ndev-type: STM32F411xC_xE\n")
            << true
            << QStringList{"ST-LINK SN  : 0671FF343056363043090732",
                           "ST-LINK FW  : V2J43S28",
                           "Device ID   : 0x431",
                           "Device name : STM32F411xC/E",
                           "Flash size  : 512 KBytes",
                           "Device type : MCU",
                           ""};
        // st-info 1.7.0 on this machine, no probe plugged in.
        QTest::newRow("no probe") << QByteArray("Found 0 stlink programmers\n") << false
                                  << QStringList{"Error: No debug probe detected."};
        QTest::newRow("probe without a chip")
            << QByteArray("Found 1 stlink programmers\n  version:    V2J37S7\n"
                          "  serial:     066DFF575251717867154417\n  flash:      0 (pagesize: 0)\n"
                          "  sram:       0\n  chipid:     0x0000\n")
            << false
            << QStringList{"ST-LINK SN  : 066DFF575251717867154417", "ST-LINK FW  : V2J37S7",
                           "Error: No STM32 target found!"};
        // libusb's own words for a device node without write access, and its error name.
        QTest::newRow("no permission, libusb's log")
            << QByteArray("libusb: error [get_usbfs_fd] libusb couldn't open USB device "
                          "/dev/bus/usb/001/005, errno=13\nlibusb: error [get_usbfs_fd] libusb "
                          "requires write access to USB device nodes\n"
                          "Found 0 stlink programmers\n")
            << false << QStringList{ProbePermissionText()};
        QTest::newRow("no permission, error name")
            << QByteArray("2024-01-01T10:00:00 WARN usb.c: Couldn't open ST-Link: "
                          "LIBUSB_ERROR_ACCESS\nFound 0 stlink programmers\n")
            << false << QStringList{ProbePermissionText()};
    }
    void stInfo() {
        QFETCH(QByteArray, output);
        QFETCH(bool, found);
        QFETCH(QStringList, lines);
        Lines l;
        StInfoReader reader(l.out);
        reader.Feed(output);
        reader.Finish(0, "st-info");
        QCOMPARE(l.lines, lines);
        QCOMPARE(reader.Found(), found);
    }

    // Several probes connected: st-info lists them all, and the one whose serial number the
    // connection names (sn=) is used; without one, the first. The listing is laid out as
    // st-info 1.7.0 prints it for two probes (stlink-org/stlink v1.7.0,
    // src/st-info/info.c: "Found %u stlink programmers", "%u." before each probe).
    void stInfoChoosesProbe_data() {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QStringList>("first"); // the first lines written
        const QString f4 = "066DFF575251717867154417", wl = "003000175553500920393256";
        QTest::newRow("none named: the first")
            << QString() << true << QStringList{"ST-LINK SN  : " + f4, "ST-LINK FW  : V2J37S7"};
        QTest::newRow("the second, by its serial number")
            << wl << true << QStringList{"ST-LINK SN  : " + wl, "ST-LINK FW  : V3J10"};
        QTest::newRow("letter case does not matter")
            << f4.toLower() << true << QStringList{"ST-LINK SN  : " + f4, "ST-LINK FW  : V2J37S7"};
        QTest::newRow("the named probe is not connected")
            << "0670FF485550755187121723" << false
            << QStringList{"Error: No debug probe detected with serial number "
                           "0670FF485550755187121723"};
    }
    void stInfoChoosesProbe() {
        QFETCH(QString, serial);
        QFETCH(bool, found);
        QFETCH(QStringList, first);
        Lines l;
        StInfoReader reader(l.out, serial);
        reader.Feed("Found 2 stlink programmers\n1.\n  version:    V2J37S7\n"
                    "  serial:     066DFF575251717867154417\n"
                    "  flash:      1048576 (pagesize: 16384)\n  sram:       196608\n"
                    "  chipid:     0x0413\n  descr:      F4xx\n2.\n  version:    V3J10\n"
                    "  serial:     003000175553500920393256\n  flash:      0 (pagesize: 0)\n"
                    "  sram:       0\n  chipid:     0x0497\n");
        reader.Finish(0, "st-info");
        QCOMPARE(reader.Found(), found);
        QCOMPARE(l.lines.mid(0, first.size()), first);
        if (found)
            QCOMPARE(reader.FlashBytes(), serial.isEmpty() || serial != "003000175553500920393256"
                                              ? quint64(1048576)
                                              : quint64(0));
    }

    // st-flash writing: the file lines, the erase line, the bar to 100 % and the end lines
    // from its log; its failures as error lines.
    void stFlash_data() {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("complete");
        QTest::addColumn<QStringList>("errors");
        // stlink-org/stlink, "Unable to flash any Nucleo board" (st-flash 1.6.0, F76x).
        QTest::newRow("stlink 1.6.0 write")
            << QByteArray("st-flash 1.6.0\n2020-07-28T22:36:19 INFO common.c: Loading device "
                          "parameters....\n2020-07-28T22:36:19 INFO common.c: Device connected "
                          "is: F76xxx device, id 0x10016451\n2020-07-28T22:36:19 INFO common.c: "
                          "Attempting to write 36812 (0x8fcc) bytes to stm32 address: 134217728 "
                          "(0x8000000)\nFlash page at addr: 0x08008000 erasedEraseFlash - "
                          "Sector:0x1 Size:0x8000 \n2020-07-28T22:36:19 INFO common.c: Finished "
                          "erasing 2 pages of 32768 (0x8000) bytes\n2020-07-28T22:36:19 INFO "
                          "common.c: Starting Flash write for F2/F4/L4\n2020-07-28T22:36:19 INFO "
                          "flash_loader.c: Successfully loaded flash loader in sram\nenabling "
                          "32-bit flash writes\nsize: 32768\nsize: 4044\n2020-07-28T22:36:20 "
                          "INFO common.c: Starting verification of write complete\n"
                          "2020-07-28T22:36:20 INFO common.c: Flash written and verified! jolly "
                          "good!\n")
            << 0 << true << QStringList{};
        // stlink-org/stlink issue 1273 (st-flash 1.7.0): a chip it does not know.
        QTest::newRow("stlink 1.7.0 unknown chip")
            << QByteArray("st-flash 1.7.0\n2022-09-29T14:32:12 INFO usb.c: Unable to match "
                          "requested speed 1800 kHz, using 1600 kHz\n2022-09-29T14:32:12 WARN "
                          "common.c: unknown chip id! 0x497\nFailed to connect to target\n")
            << 255 << false
            << QStringList{"Error: unknown chip id! 0x497", "Error: Failed to connect to target"};
        QTest::newRow("no probe")
            << QByteArray("st-flash 1.7.0\n2024-01-01T10:00:00 WARN usb.c: Couldn't find any "
                          "ST-Link devices\n")
            << 255 << false << QStringList{"Error: No debug probe detected."};
    }
    void stFlash() {
        QFETCH(QByteArray, output);
        QFETCH(int, exitCode);
        QFETCH(bool, complete);
        QFETCH(QStringList, errors);
        Lines l;
        StFlashReader reader(l.out, {"F767.hex", 36812, "0x08000000"}, false);
        reader.Feed(output);
        reader.Finish(exitCode, "st-flash");
        QCOMPARE(l.Errors(), errors);
        QCOMPARE(l.lines.contains("File download complete"), complete);
        if (complete) {
            QVERIFY(l.lines.contains("Memory Programming ..."));
            QVERIFY(l.lines.contains("Erasing memory corresponding to segment 0:"));
            QCOMPARE(l.lines.filter("100%"), QStringList{QString(50, '#') + " 100%"});
        }
    }

    // The tools' command lines: a pseudo-terminal runs 8N1, a real port 8E1; the file and
    // the port stay one argument each.
    void commandLines_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("expected");
        const Image bin{"/home/u/my fw.bin", "my fw.bin", 4, "0x08004000"};
        const Image fromHex{"/tmp/image0.bin", "fw.hex", 4, "0x08000000"};
        QTest::newRow("stm32flash, real port, bin, verify, start")
            << Stm32flashArgs("/dev/ttyUSB0", "115200", false,
                              Stm32flashWrite(bin, true, "0x08004000"))
            << QStringList{
                   "-b", "115200",       "-m", "8e1", "-w",         "/home/u/my fw.bin", "-f",
                   "-S", "0x08004000:4", "-v", "-g",  "0x08004000", "/dev/ttyUSB0"};
        // A HEX or ELF file reaches the tools as the binary image read from it.
        QTest::newRow("stm32flash, pseudo-terminal, image of a hex file")
            << Stm32flashArgs("/dev/pts/4", "57600", true, Stm32flashWrite(fromHex, false, {}))
            << QStringList{"-b", "57600", "-m",           "8n1",       "-w", "/tmp/image0.bin",
                           "-f", "-S",    "0x08000000:4", "/dev/pts/4"};
        QTest::newRow("stm32flash, chip only")
            << Stm32flashArgs("/dev/pts/4", "115200", true, {})
            << QStringList{"-b", "115200", "-m", "8n1", "/dev/pts/4"};
        QTest::newRow("st-flash bin under reset, started")
            << StFlashWrite(bin, true, true)
            << QStringList{"--connect-under-reset", "--reset", "write", "/home/u/my fw.bin",
                           "0x08004000"};
        QTest::newRow("st-flash, image of a hex file")
            << StFlashWrite(fromHex, false, false)
            << QStringList{"write", "/tmp/image0.bin", "0x08000000"};
        QTest::newRow("st-flash erase") << StFlashErase(false) << QStringList{"erase"};
        // The probe named by the connection (sn=) when several are connected.
        QTest::newRow("st-flash write through a named probe")
            << StFlashWrite(bin, true, true, "066DFF485550755187121723")
            << QStringList{"--serial",
                           "066DFF485550755187121723",
                           "--connect-under-reset",
                           "--reset",
                           "write",
                           "/home/u/my fw.bin",
                           "0x08004000"};
        QTest::newRow("st-flash erase through a named probe")
            << StFlashErase(false, "0670FF485550755187121723")
            << QStringList{"--serial", "0670FF485550755187121723", "erase"};
        QTest::newRow("st-flash reset through a named probe")
            << StFlashReset("0670FF485550755187121723")
            << QStringList{"--serial", "0670FF485550755187121723", "reset"};
    }
    void commandLines() {
        QFETCH(QStringList, args);
        QFETCH(QStringList, expected);
        QCOMPARE(args, expected);
    }

    // The chip table's erase units, at the edges the reference manuals give: the F4 and F7
    // sector patterns, the second bank of the 2 MB F42x/F43x (sector 12 at 1 MB), pages.
    void eraseUnits_data() {
        QTest::addColumn<uint>("id");
        QTest::addColumn<uint>("address");
        QTest::addColumn<uint>("start");
        QTest::addColumn<quint64>("end");
        const auto row = [](const char* name, uint id, uint address, uint start, quint64 end) {
            QTest::newRow(name) << id << address << start << end;
        };
        row("F4 sector 0", 0x413, 0x08000000, 0x08000000, 0x08004000);
        row("F4 sector 3, last byte", 0x413, 0x0800FFFF, 0x0800C000, 0x08010000);
        row("F4 sector 4 (64 KB)", 0x413, 0x08010000, 0x08010000, 0x08020000);
        row("F4 sector 11", 0x413, 0x080E1234, 0x080E0000, 0x08100000);
        row("F42x bank 1 sector 11", 0x419, 0x080FFFFF, 0x080E0000, 0x08100000);
        row("F42x bank 2 sector 12", 0x419, 0x08100010, 0x08100000, 0x08104000);
        row("F42x bank 2 sector 23", 0x419, 0x081F0000, 0x081E0000, 0x08200000);
        row("F7 sector 3 (32 KB)", 0x449, 0x08018000, 0x08018000, 0x08020000);
        row("F7 sector 5 (256 KB)", 0x449, 0x08040000, 0x08040000, 0x08080000);
        row("F72x sector 4 (64 KB)", 0x452, 0x0801FFFF, 0x08010000, 0x08020000);
        row("F1 1 KB page", 0x410, 0x080007FF, 0x08000400, 0x08000800);
        row("H7A3 8 KB sector", 0x480, 0x08002000, 0x08002000, 0x08004000);
        row("L0 128-byte page", 0x417, 0x080000FF, 0x08000080, 0x08000100);
    }
    void eraseUnits() {
        QFETCH(uint, id);
        QFETCH(uint, address);
        QFETCH(uint, start);
        QFETCH(quint64, end);
        const tw::ChipInfo* chip = tw::FindChip(id);
        QVERIFY(chip);
        const auto unit = tw::UnitAt(*chip, address);
        QVERIFY(unit);
        QCOMPARE(unit->start, start);
        QCOMPARE(unit->end, end);
    }

    // The emulated bootloader erases as the chips do: every unit of every chip it knows is one
    // unit of the chip table too, so that the UART tests check the layout the programmer uses.
    void eraseUnitsAgreeWithTheEmulator() {
        for (const uint id : {0x440, 0x410, 0x411, 0x422, 0x413, 0x419, 0x423, 0x449, 0x460, 0x468,
                              0x450, 0x417, 0x416, 0x415, 0x495}) {
            const emu::Chip* emulated = emu::FindChip(uint16_t(id));
            const tw::ChipInfo* chip = tw::FindChip(id);
            QVERIFY(emulated && chip);
            for (const emu::Unit& u : emu::EraseUnits(*emulated, emulated->flashKiB * 1024)) {
                const quint32 start = 0x08000000 + u.offset;
                for (const quint32 address : {start, start + u.length - 1}) {
                    const auto unit = tw::UnitAt(*chip, address);
                    QVERIFY(unit);
                    QVERIFY2(unit->start == start && unit->end == quint64(start) + u.length,
                             qPrintable(QString("0x%1: 0x%2 in unit 0x%3..0x%4")
                                            .arg(id, 0, 16)
                                            .arg(address, 0, 16)
                                            .arg(unit->start, 0, 16)
                                            .arg(unit->end, 0, 16)));
                }
            }
        }
    }

    // Every family the window compares gets the vendor's names, whose first seven characters
    // are the family the window reads from the "Device name" line.
    void deviceNames_data() {
        QTest::addColumn<uint>("id");
        QTest::addColumn<QString>("family");
        const QList<QPair<uint, const char*>> rows{
            {0x440, "STM32F0"}, {0x410, "STM32F1"}, {0x411, "STM32F2"}, {0x422, "STM32F3"},
            {0x413, "STM32F4"}, {0x449, "STM32F7"}, {0x460, "STM32G0"}, {0x468, "STM32G4"},
            {0x450, "STM32H7"}, {0x417, "STM32L0"}, {0x416, "STM32L1"}, {0x415, "STM32L4"},
            {0x495, "STM32WB"}};
        for (const auto& r : rows)
            QTest::addRow("0x%03x", r.first) << r.first << QString(r.second);
    }
    void deviceNames() {
        QFETCH(uint, id);
        QFETCH(QString, family);
        QCOMPARE(DeviceName(id).left(7), family);
    }
    void deviceNameExamples() {
        QCOMPARE(DeviceName(0x413), QString("STM32F405xx/F407xx/F415xx/F417xx"));
        QCOMPARE(DeviceName(0x410), QString("STM32F101/F102/F103 Medium-density"));
        QCOMPARE(DeviceName(0x999), QString());
        QCOMPARE(FlashSizeText(1024), QString("1 MBytes"));
        QCOMPARE(FlashSizeText(2048), QString("2 MBytes"));
        QCOMPARE(FlashSizeText(384), QString("384 KBytes"));
    }
};

QTEST_GUILESS_MAIN(TestOpenProgReaders)
#include "tst_openprog_readers.moc"
