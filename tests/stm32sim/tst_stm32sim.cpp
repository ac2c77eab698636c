// The simulated STM32CubeProgrammer CLI: command lines, output shapes, faults, journal and
// configuration.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Path of the simulator executable, taken from the SIM_PATH macro, which is not defined in this
// file. Every run launches it unless a different program is passed in.
const QString kSim = QStringLiteral(SIM_PATH);

// Captured result of one simulator process. The exit code stays -1 when the process timed out or
// did not exit normally.
struct Result {
    int exitCode = -1;
    QByteArray out;
    // CR LF is folded to LF before splitting, so line checks pass in both line-ending modes.
    // Output ending in a newline leaves an empty last element.
    QList<QByteArray> lines() const {
        QByteArray text = out;
        text.replace("\r\n", "\n");
        return text.split('\n');
    }
    // Matches a whole line exactly, so leading spaces and trailing text both matter.
    bool hasLine(const QByteArray& line) const { return lines().contains(line); }
};

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    // A missing or unreadable file gives an empty array rather than failing, so callers compare
    // against expected content.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    // QVERIFY returns from this void helper on failure, so the write is skipped and the calling
    // test is already marked failed.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// The bar after "Download in Progress:": the line of cells to do, then lines of groups of done
// cells, each group followed by a space and a percentage. Returns the number of done cells and
// the last percentage, or an empty list when the shape is wrong.
QList<int> ParseBar(const QList<QByteArray>& lines) {
    // Only the first "Download in Progress:" line is used.
    const qsizetype start = lines.indexOf("Download in Progress:");
    if (start < 0 || start + 1 >= lines.size())
        return {};
    // The first bar line must be exactly 50 '\xb1' cells followed by " 0%".
    if (lines[start + 1] != QByteArray(50, '\xb1') + " 0%")
        return {};
    // Lines are decoded as Latin-1, so each byte 0xDB becomes U+00DB and one regex character
    // counts one cell.
    static const QRegularExpression group(QStringLiteral("^(\u00DB+) (\\d+)%"));
    int cells = 0;
    int lastPercent = 0;
    // Group lines run until the first empty line or the end of output.
    for (qsizetype i = start + 2; i < lines.size() && !lines[i].isEmpty(); ++i) {
        QString rest = QString::fromLatin1(lines[i]);
        while (!rest.isEmpty()) {
            const auto m = group.match(rest);
            if (!m.hasMatch())
                return {};
            const int percent = m.captured(2).toInt();
            // Percentages must rise strictly, even across lines. A repeated or falling value
            // rejects the whole bar.
            if (percent <= lastPercent)
                return {};
            cells += m.captured(1).size();
            lastPercent = percent;
            // Consumes the matched group, including its "NN%" text. Any leftover byte that does
            // not start a new group fails the next match.
            rest = rest.mid(m.capturedLength());
        }
    }
    // For a full download, five groups of ten cells reaching 100% give {50, 100}.
    return {cells, lastPercent};
}

} // namespace

// Qt Test calls init before every test function and every data row, so the journal and chip-state
// files start absent each time. Files written into tmp_, such as fw.bin, stay for the whole run.
class TestStm32Sim : public QObject {
    Q_OBJECT
private slots:
    void init();
    void query();
    void download_data();
    void download();
    void eraseAll();
    void faults_data();
    void faults();
    void lineEndings_data();
    void lineEndings();
    void uploadReadsBackWhatWasWritten_data();
    void uploadReadsBackWhatWasWritten();
    void readProtection_data();
    void readProtection();
    void versionAnswer();
    void journal();
    void environmentOverridesIni();

private:
    // Extra environment entries are written as "KEY=VALUE" and override both the defaults set
    // inside and the inherited system environment.
    Result run(const QStringList& args, const QStringList& env = {}, const QString& program = kSim);
    // One temporary directory for the whole object; it is the working directory of each launched
    // process.
    QTemporaryDir tmp_;
    QString journal_;
    QString firmware_;
};

Result TestStm32Sim::run(const QStringList& args, const QStringList& env, const QString& program) {
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    // A zero line delay keeps the runs fast. A data row may still set it back, because env entries
    // are inserted afterwards.
    e.insert("TARNWICK_SIM_LINE_DELAY_MS", "0");
    // The simulator keeps its journal, and its flash and protection files named from it, inside
    // tmp_ instead of beside the tool.
    e.insert("TARNWICK_SIM_JOURNAL", journal_);
    for (const QString& kv : env)
        e.insert(kv.section('=', 0, 0), kv.section('=', 1));
    p.setProcessEnvironment(e);
    p.setWorkingDirectory(tmp_.path());
    // Stdout and stderr are merged, so error lines appear in out in their place among ordinary
    // lines.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    Result r;
    // On a 30-second timeout the result keeps exit code -1 and empty output, which fails every
    // later check.
    if (!p.waitForFinished(30000))
        return r;
    r.out = p.readAll();
    // A crash counts as -1, so it never matches 0 or 1.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return r;
}

void TestStm32Sim::init() {
    QVERIFY(tmp_.isValid());
    journal_ = tmp_.filePath("journal.txt");
    // Removing these files puts the simulated chip back to erased flash with no read protection.
    QFile::remove(journal_);
    QFile::remove(journal_ + ".flash"); // the simulated chip's flash and protection level
    QFile::remove(journal_ + ".rdp");
    // The space in the name must survive unchanged into the "File" and "Opening and parsing"
    // lines.
    firmware_ = tmp_.filePath("blink firmware.elf");
    // 5000 bytes is the size the download test expects to see reported.
    WriteFile(firmware_, QByteArray(5000, '\x7f'));
}

void TestStm32Sim::query() {
    const Result r = run({"-c", "port=swd", "-hardRst"});
    QCOMPARE(r.exitCode, 0);
    const auto lines = r.lines();
    // The banner's first line is a dashed rule, and the second names the tool and marks it as
    // simulated.
    QVERIFY(lines[0].trimmed().startsWith("-----"));
    QVERIFY(lines[1].contains("STM32CubeProgrammer"));
    QVERIFY(lines[1].contains("simulated"));
    QVERIFY(r.hasLine("Voltage     : 3.24V"));
    QVERIFY(r.hasLine("Reset mode  : Hardware reset"));
    QVERIFY(r.hasLine("Device ID   : 0x413"));
    QVERIFY(r.hasLine("Device name : STM32F405xx/F407xx/F415xx/F417xx"));
    QVERIFY(r.hasLine("Flash size  : 1 MBytes"));
    QVERIFY(r.hasLine("Device CPU  : Cortex-M4"));
    QVERIFY(r.hasLine("Hard reset is performed"));
    // A bare connection with -hardRst only identifies the chip and resets it; it programs nothing
    // and reports no error.
    QVERIFY(!r.out.contains("Memory Programming"));
    QVERIFY(!r.out.contains("Error"));
}

void TestStm32Sim::download_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("env");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("uart");
    QTest::addColumn<bool>("verify");

    // "@" stands for the firmware path, which exists only after init has run.
    QTest::newRow("swd elf") << QStringList{"-c", "port=swd", "mode=ur",   "-d",
                                            "@",  "--start",  "0x08000000"}
                             << QStringList{} << "0x08000000" << false << false;
    QTest::newRow("swd bin with address, verify")
        << QStringList{"-c",         "port=swd", "mode=ur", "-d",        "@",
                       "0x08004000", "-v",       "--start", "0x08004000"}
        << QStringList{} << "0x08004000" << false << true;
    QTest::newRow("uart") << QStringList{"-c", "port=/dev/ttyUSB0", "-d",        "@",
                                         "-v", "--start",           "0x08000000"}
                          << QStringList{} << "0x08000000" << true << true;
    // Flush off with a 5 ms line delay still has to yield the same lines and the same well-formed
    // bar.
    QTest::newRow("one buffered write, with pauses")
        << QStringList{"-c", "port=swd", "mode=ur", "-d", "@", "--start", "0x08000000"}
        << QStringList{"TARNWICK_SIM_FLUSH=0", "TARNWICK_SIM_LINE_DELAY_MS=5"} << "0x08000000"
        << false << false;
}

void TestStm32Sim::download() {
    QFETCH(QStringList, args);
    QFETCH(QStringList, env);
    QFETCH(QString, address);
    QFETCH(bool, uart);
    QFETCH(bool, verify);
    // Only the first "@" is replaced, and every row here holds exactly one.
    args.replace(args.indexOf("@"), firmware_);

    const Result r = run(args, env);
    QCOMPARE(r.exitCode, 0);
    // A port other than "swd" takes the serial path. The probe and connect-mode lines appear only
    // over SWD; the port, activation and chip-ID lines appear only over UART.
    QCOMPARE(r.hasLine("ST-LINK FW  : V2J40M27"), !uart);
    QCOMPARE(r.hasLine("Connect mode: Under Reset"), !uart);
    QCOMPARE(r.hasLine("Serial Port /dev/ttyUSB0 is successfully opened."), uart);
    QCOMPARE(r.hasLine("Activating device: OK"), uart);
    QCOMPARE(r.hasLine("Chip ID: 0x413"), uart);
    QVERIFY(r.hasLine("Device name : STM32F405xx/F407xx/F415xx/F417xx"));
    QVERIFY(r.hasLine("Memory Programming ..."));
    QVERIFY(r.hasLine("Opening and parsing file: blink firmware.elf"));
    QVERIFY(r.hasLine("  File          : blink firmware.elf"));
    QVERIFY(r.hasLine("  Size          : 5000 Bytes"));
    // The reported address is the one given after the file, or 0x08000000 when none is given.
    QVERIFY(r.hasLine("  Address       : " + address.toLatin1()));
    QVERIFY(r.hasLine("Erasing memory corresponding to segment 0:"));
    QVERIFY(r.out.contains("\nErasing internal memory sectors ["));
    QCOMPARE(ParseBar(r.lines()), QList<int>({50, 100}));
    QVERIFY(r.hasLine("File download complete"));
    QVERIFY(r.out.contains("\nTime elapsed during download operation: 00:00:"));
    // "-v" alone turns on the verification lines.
    QCOMPARE(r.hasLine("Verifying ..."), verify);
    QCOMPARE(r.hasLine("Download verified successfully"), verify);
    QVERIFY(r.hasLine("RUNNING Program ..."));
    QVERIFY(r.hasLine("  Address:      : " + address.toLatin1()));
    QVERIFY(r.hasLine("Start operation achieved successfully"));
    QVERIFY(!r.out.contains("Error"));
    // Operations come in the order of the command line.
    QVERIFY(r.out.indexOf("File download complete") < r.out.indexOf("RUNNING Program"));
}

void TestStm32Sim::eraseAll() {
    const Result r = run({"-c", "port=swd", "-e", "all"});
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.hasLine("Mass erase ..."));
    QVERIFY(r.hasLine("Mass erase command correctly executed."));
}

void TestStm32Sim::faults_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QByteArrayList>("expected");

    // Rows that pass these argument lists exercise the simulator's fault settings. The rows with
    // fault "none" instead exercise command-line parsing errors.
    const QStringList swdUpload{"-c", "port=swd", "mode=ur", "-d", "@", "--start", "0x08000000"};
    const QStringList uartUpload{"-c", "port=/dev/ttyACM0", "-d", "@", "--start", "0x08000000"};
    QTest::newRow("no probe") << swdUpload << "no_probe"
                              << QByteArrayList{"Error: No debug probe detected."};
    QTest::newRow("no target") << swdUpload << "no_target"
                               << QByteArrayList{"Error: No STM32 target found!"};
    const QByteArrayList noAck{
        "Timeout error occured while waiting for acknowledgement.",
        "Error: Activating device: KO. Please, verify the boot mode configuration and check the "
        "serial port configuration. Reset your device then try again..."};
    // Over UART a missing target gives the same acknowledgement timeout as the explicit UART
    // timeout fault.
    QTest::newRow("uart timeout") << uartUpload << "uart_timeout" << noAck;
    QTest::newRow("no target on uart") << uartUpload << "no_target" << noAck;
    QTest::newRow("download fails") << swdUpload << "download_fail"
                                    << QByteArrayList{"Error: failed to download Segment[0]",
                                                      "Error: failed to download the File"};
    QTest::newRow("missing file") << QStringList{"-c", "port=swd", "-d", "/nonexistent/fw.hex"}
                                  << "none"
                                  << QByteArrayList{
                                         "Error: file does not exist: /nonexistent/fw.hex"};
    QTest::newRow("unknown option") << QStringList{"-c", "port=swd", "-x"} << "none"
                                    << QByteArrayList{"Error: unknown option: -x"};
    QTest::newRow("unknown connect parameter")
        << QStringList{"-c", "port=swd", "speed=fast"} << "none"
        << QByteArrayList{"Error: unknown option: speed=fast"};
    QTest::newRow("erase without all") << QStringList{"-c", "port=swd", "-e"} << "none"
                                       << QByteArrayList{"Error: wrong erase argument, only "
                                                         "\"-e all\" is supported"};
    QTest::newRow("download without file") << QStringList{"-c", "port=swd", "-d"} << "none"
                                           << QByteArrayList{"Error: missing file path after -d"};
    QTest::newRow("bad start address") << QStringList{"-c", "port=swd", "--start", "0x08zz"}
                                       << "none" << QByteArrayList{"Error: wrong address: 0x08zz"};
    // Without -c the download is refused before any file is read.
    QTest::newRow("no connection") << QStringList{"-d", "@"} << "none"
                                   << QByteArrayList{"Error: no connection to the target, use -c "
                                                     "port=<SWD|serial port>"};
    // An unrecognised fault name is reported as a configuration error and ends with exit code 1.
    QTest::newRow("unknown fault setting")
        << swdUpload << "melted"
        << QByteArrayList{"Error: simulator configuration: unknown fault 'melted'"};
}

void TestStm32Sim::faults() {
    QFETCH(QStringList, args);
    QFETCH(QString, fault);
    QFETCH(QByteArrayList, expected);
    // Rows without "@" keep their arguments unchanged.
    if (const qsizetype at = args.indexOf("@"); at >= 0)
        args.replace(at, firmware_);

    const Result r = run(args, {"TARNWICK_SIM_FAULT=" + fault});
    QCOMPARE(r.exitCode, 1);
    // Every failing run must carry the "(simulated)" marker somewhere in its output.
    QVERIFY(r.out.contains("(simulated)"));
    const auto lines = r.lines();
    // The expected lines must be consecutive, starting at the first occurrence of the first one.
    // value() returns an empty array past the end, so a short output fails the comparison instead
    // of crashing.
    qsizetype at = lines.indexOf(expected.first());
    QVERIFY2(at >= 0, r.out.constData());
    for (const QByteArray& line : expected)
        QCOMPARE(lines.value(at++), line);
    // No fault may be followed by a completed download or a started program.
    QVERIFY(!r.out.contains("File download complete"));
    QVERIFY(!r.out.contains("Start operation achieved successfully"));
}

void TestStm32Sim::lineEndings_data() {
    QTest::addColumn<QString>("crlf");
    QTest::newRow("LF") << "0";
    QTest::newRow("CR LF") << "1";
}

void TestStm32Sim::lineEndings() {
    QFETCH(QString, crlf);
    const Result r = run({"-c", "port=swd", "-d", firmware_}, {"TARNWICK_SIM_CRLF=" + crlf});
    QCOMPARE(r.exitCode, 0);
    // Each CR is counted against the LF total. In CR LF mode every LF has a CR before it and no CR
    // stands alone; in LF mode no CR appears at all.
    const qsizetype lf = r.out.count('\n');
    // More than 20 lines ensures a full download's output was measured, not a short error.
    QVERIFY(lf > 20);
    QCOMPARE(r.out.count("\r\n"), crlf == "1" ? lf : 0);
    QCOMPARE(r.out.count('\r'), crlf == "1" ? lf : 0);
    QCOMPARE(ParseBar(r.lines()), QList<int>({50, 100}));
}

// A raw image written with -d is what -u reads back, raw or as Intel HEX; the rest of the
// simulated flash reads erased; a full erase clears it.
void TestStm32Sim::uploadReadsBackWhatWasWritten_data() {
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("name");
    QTest::newRow("swd, bin") << "swd"
                              << "back.bin";
    QTest::newRow("uart, hex") << "/dev/ttyUSB0"
                               << "back.hex";
}

void TestStm32Sim::uploadReadsBackWhatWasWritten() {
    QFETCH(QString, port);
    QFETCH(QString, name);
    // Bytes follow (i * 37) % 251, so an offset or truncation in the read-back changes the
    // compared content.
    QByteArray image(3000, 0);
    for (int i = 0; i < image.size(); ++i)
        image[i] = char(i * 37 % 251);
    const QString bin = tmp_.filePath("fw.bin");
    WriteFile(bin, image);
    // The image is written at 0x08000100, and the read starts 16 bytes earlier at 0x080000F0.
    QCOMPARE(run({"-c", "port=" + port, "-d", bin, "0x08000100"}).exitCode, 0);
    const QString back = tmp_.filePath(name);
    // 3032 = 16 + 3000 + 16, so the read covers the image plus 16 untouched bytes on each side.
    const Result r = run({"-c", "port=" + port, "-u", "0x080000F0", "3032", back});
    QCOMPARE(r.exitCode, 0);
    for (const QByteArray line :
         {"UPLOADING ...", "  Size          : 3032 Bytes", "  Address       : 0x80000f0",
          "Read progress:", "Data read successfully"})
        QVERIFY2(r.hasLine(line), r.out.constData());
    // Untouched flash reads 0xFF. The expected array is compared only in the binary branch.
    QByteArray want = QByteArray(16, '\xFF') + image + QByteArray(16, '\xFF');
    if (name.endsWith(".hex")) {
        // :10 00F0 00 FF... the first record, at 0x080000F0 after the 0x0800 upper address
        const QList<QByteArray> lines = ReadAll(back).split('\n');
        // Type 04 record for upper address 0x0800. Its checksum is 0x02+0x04+0x08 = 0x0E, and the
        // two's complement of that is 0xF2.
        QCOMPARE(lines.value(0), QByteArray(":020000040800F2"));
        // Sixteen 0xFF bytes at offset 0x00F0 sum with the header to 0x10F0. The low byte 0xF0
        // gives checksum 0x10.
        QCOMPARE(lines.value(1), QByteArray(":1000F000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF10"));
        QCOMPARE(lines.value(lines.size() - 2), QByteArray(":00000001FF"));
        // 3032 bytes make 189 full records plus one of 8 bytes (190 in all). Adding type 04, the
        // end record and the empty string after the last newline gives 193.
        QCOMPARE(lines.size(), 3032 / 16 + 1 + 3); // data, type 04, end, and the last newline
    } else {
        QCOMPARE(ReadAll(back), want);
    }
    // The erase uses the same port, but the read-back goes over SWD, so the flash state must carry
    // across ports between runs.
    QCOMPARE(run({"-c", "port=" + port, "-e", "all"}).exitCode, 0);
    QCOMPARE(
        run({"-c", "port=swd", "-u", "0x08000100", "16", tmp_.filePath("erased.bin")}).exitCode, 0);
    QCOMPARE(ReadAll(tmp_.filePath("erased.bin")), QByteArray(16, '\xFF'));
}

// Read-out protection kept between runs: level 1 refuses reads, writes and the full erase
// (over UART with the vendor tool's warning after the chip's lines), -ob displ shows the
// level (over SWD; over UART the read is refused), -rdu or RDP=0xAA goes back to level 0 with
// the flash erased; level 2 shuts every connection out.
void TestStm32Sim::readProtection_data() {
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("back"); // "-rdu" or "RDP=0xAA"
    QTest::newRow("uart, -rdu") << "/dev/ttyUSB0"
                                << "-rdu";
    QTest::newRow("swd, RDP=0xAA") << "swd"
                                   << "RDP=0xAA";
}

void TestStm32Sim::readProtection() {
    QFETCH(QString, port);
    QFETCH(QString, back);
    const bool uart = port != "swd";
    const QString bin = tmp_.filePath("fw.bin");
    WriteFile(bin, QByteArray(64, '\x11'));
    const QStringList c{"-c", "port=" + port};
    // r.bin may remain from the previous data row, and its absence is checked later.
    QFile::remove(tmp_.filePath("r.bin"));
    QCOMPARE(run(c + QStringList{"-d", bin}).exitCode, 0);
    Result r = run(c + QStringList{"-ob", "displ"});
    // Level 0 shows as 0xAA.
    QVERIFY2(r.hasLine("     RDP          : 0xAA (Level 0, no protection)"), r.out.constData());

    // 0xBB sets level 1, while the test expects reads, writes and the erase to be refused.
    r = run(c + QStringList{"-ob", "rdp=0xBB"});
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.hasLine("Option Bytes successfully programmed"));
    const QByteArray warning = "Warning: Device is under Read Out Protection";
    const QList<QPair<QStringList, QByteArray>> refused{
        {{"-u", "0x08000000", "16", tmp_.filePath("r.bin")},
         "Error: a read Operation failed, please check if any memory protection mechanism is "
         "active."},
        {{"-d", bin}, "Error: failed to erase memory"},
        {{"-e", "all"}, "Error: Mass erase operation failed.Please verify flash protection"},
    };
    for (const auto& [ops, error] : refused) {
        r = run(c + ops);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.hasLine(error), r.out.constData());
        // The protection warning appears only over UART.
        QCOMPARE(r.hasLine(warning), uart);
    }
    // A refused read leaves no output file behind.
    QVERIFY(!QFile::exists(tmp_.filePath("r.bin")));
    r = run(c + QStringList{"-ob", "displ"});
    // Over UART the option-byte display is itself a refused read, so it fails and shows no RDP
    // line.
    QCOMPARE(r.exitCode, uart ? 1 : 0);
    QCOMPARE(r.hasLine("     RDP          : 0xBB (Level 1, read protection)"), !uart);

    // Both "-rdu" and the "-ob RDP=0xAA" form return to level 0. The option key is accepted in
    // upper case here and in lower case earlier.
    r = run(c + (back == "-rdu" ? QStringList{"-rdu"} : QStringList{"-ob", back}));
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.hasLine("Option Bytes successfully programmed"));
    QCOMPARE(run(c + QStringList{"-u", "0x08000000", "64", tmp_.filePath("r.bin")}).exitCode, 0);
    // The 64 bytes of 0x11 written at the start are gone after the return to level 0.
    QCOMPARE(ReadAll(tmp_.filePath("r.bin")), QByteArray(64, '\xFF')); // erased on the way

    QCOMPARE(run(c + QStringList{"-ob", "RDP=0xCC"}).exitCode, 0);
    // At level 2 even a connection with no operation fails, with the same error a missing target
    // gives.
    r = run(c);
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.hasLine(uart ? "Timeout error occured while waiting for acknowledgement."
                            : "Error: No STM32 target found!"),
             r.out.constData());
}

// The version question answers as the vendor's tool does, and being no chip work it is not
// journaled.
void TestStm32Sim::versionAnswer() {
    const Result r = run({"--version"});
    QCOMPARE(r.exitCode, 0);
    // The second output line carries the "simulated" mark, as in a chip query.
    QVERIFY(r.lines()[1].contains("simulated"));
    QVERIFY(r.hasLine("STM32CubeProgrammer version: 2.14.0"));
    QVERIFY(!QFile::exists(journal_));
}

void TestStm32Sim::journal() {
    // One successful run and one failing run: failures are journaled too.
    QVERIFY(run({"-c", "port=swd", "-hardRst"}).exitCode == 0);
    // The argument holds a real tab and a backslash to show how the journal escapes them.
    QVERIFY(run({"-c", "port=swd", "-d", firmware_, "odd\targ\\x"}).exitCode == 1);
    const QString cwd = QDir(tmp_.path()).canonicalPath();
    // Each line holds the canonical working directory, then the arguments joined by tabs. A tab
    // inside an argument becomes \t and a backslash becomes \\.
    QCOMPARE(ReadAll(journal_), (cwd + "\t-c\tport=swd\t-hardRst\n" + cwd + "\t-c\tport=swd\t-d\t" +
                                 firmware_ + "\todd\\targ\\\\x\n")
                                    .toUtf8());
}

void TestStm32Sim::environmentOverridesIni() {
    // A copy of the tool in a folder of its own, with its INI file beside it.
    const QString dir = tmp_.filePath("bin");
    QVERIFY(QDir().mkpath(dir));
    const QString tool = dir + "/STM32_Programmer_CLI";
    QVERIFY(QFile::copy(kSim, tool));
    // Only the [sim] section is read: [other] is ignored, ';' starts a comment, and spaces around
    // '=' are optional.
    WriteFile(dir + "/STM32_Programmer_CLI.ini",
              "[other]\ndevice_name = Wrong section\n\n"
              "[sim]\n; chip of the test bench\ndevice_name = STM32L47x/L48x\n"
              "device_id=0x415\nflash_size = 512 KBytes\ncpu = Cortex-M4F\n");

    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    // Every inherited TARNWICK_SIM_ variable is dropped, so the journal location and chip settings
    // come from the defaults and the INI file.
    for (const QString& key : e.keys())
        if (key.startsWith("TARNWICK_SIM_"))
            e.remove(key);
    e.insert("TARNWICK_SIM_LINE_DELAY_MS", "0");
    // The same QProcess is reused for each run. Only stdout is read, since the channels are not
    // merged here.
    auto runCopy = [&](const QProcessEnvironment& env) {
        p.setProcessEnvironment(env);
        p.start(tool, {"-c", "port=swd"});
        p.waitForFinished(30000);
        return p.readAllStandardOutput();
    };

    QByteArray out = runCopy(e);
    // Each value is bounded by LF on both sides, so the default output uses plain LF line endings.
    QVERIFY(out.contains("\nDevice name : STM32L47x/L48x\n"));
    QVERIFY(out.contains("\nDevice ID   : 0x415\n"));
    QVERIFY(out.contains("\nFlash size  : 512 KBytes\n"));
    QVERIFY(out.contains("\nDevice CPU  : Cortex-M4F\n"));
    // Without a journal setting the journal lies beside the tool.
    QVERIFY(ReadAll(dir + "/STM32_Programmer_CLI.journal").endsWith("\t-c\tport=swd\n"));

    // Environment values win over the INI file key by key. The device ID, not set here, still
    // comes from the INI file.
    e.insert("TARNWICK_SIM_DEVICE_NAME", "STM32G07x/G08x");
    e.insert("TARNWICK_SIM_FLASH_SIZE", "128 KBytes");
    out = runCopy(e);
    QVERIFY(out.contains("\nDevice name : STM32G07x/G08x\n"));
    QVERIFY(out.contains("\nFlash size  : 128 KBytes\n"));
    QVERIFY(out.contains("\nDevice ID   : 0x415\n"));
}

// Runs the tests under a QCoreApplication, with no GUI needed.
QTEST_GUILESS_MAIN(TestStm32Sim)
#include "tst_stm32sim.moc"
