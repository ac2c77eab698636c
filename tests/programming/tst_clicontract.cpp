// The argument lists given to the vendor programmer, held against the option texts the
// program has always used: split at spaces, with the firmware path and the start address
// each kept as one argument.

#include "CliContract.h"
#include "CliGrammar.h"

#include <QTemporaryDir>
#include <QtTest/QtTest>

using namespace tw;

namespace {

// Splits an option text at spaces (runs give no empty pieces), then puts each placeholder's
// value in place of the piece that is exactly that placeholder.
QStringList SplitOptions(const QString& text, const QHash<QString, QString>& values) {
    // Skipping empty parts makes doubled, leading and trailing spaces in the option texts
    // harmless. For example, " -c port=swd -hardRst  --start <A>" gives five pieces and no empty
    // argument between "-hardRst" and "--start".
    QStringList args = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Values go in after the split, so a value holding spaces stays one argument, such as
    // "/home/u/My Projects/blink app.elf". Only a piece that equals a placeholder exactly is
    // replaced, so "port=<P>" is left untouched.
    for (QString& a : args)
        if (values.contains(a))
            a = values.value(a);
    return args;
}

} // namespace

// Each "_data" slot fills a table of rows. QtTest then runs the slot of the same name once per
// row, and that slot reads the row with QFETCH.
class TestCliContract : public QObject {
    Q_OBJECT
private slots:
    void paths();
    void probeActions();
    void upload_data();
    void upload();
    void queryOverTransport();
    void programmerChoice_data();
    void programmerChoice();
    void grammarReadsEveryList_data();
    void grammarReadsEveryList();
    void readAndProtectionValues_data();
    void readAndProtectionValues();
    void probeSerial_data();
    void probeSerial();
    void portsUnderAnyName_data();
    void portsUnderAnyName();
};

// The install folder is given with its trailing slash, and the expected paths append "tools/bin"
// with no doubled slash.
void TestCliContract::paths() {
    QCOMPARE(CliPath("/home/u/Documents/Tarnwick/"),
             QString("/home/u/Documents/Tarnwick/tools/bin/STM32_Programmer_CLI"));
    QCOMPARE(ToolFolder("/home/u/Documents/Tarnwick/"),
             QString("/home/u/Documents/Tarnwick/tools/bin"));
}

void TestCliContract::probeActions() {
    // The call with no arguments is the SWD form, which ends in "-hardRst". queryOverTransport and
    // probeSerial compare other forms against it.
    QCOMPARE(QueryArguments(), SplitOptions(" -c port=swd -hardRst ", {}));
    QCOMPARE(EraseArguments(), SplitOptions(" -c port=swd -e all ", {}));
    // The double space in the option text collapses, so "--start" and the address follow
    // "-hardRst" as two separate arguments.
    QCOMPARE(ResetArguments("0x08004000"),
             SplitOptions(" -c port=swd -hardRst  --start <A>", {{"<A>", "0x08004000"}}));
    // Whatever is typed in the address field stays one argument.
    QCOMPARE(ResetArguments("0x0800 ; rm -rf ~").last(), QString("0x0800 ; rm -rf ~"));
}

// contractText is an option text with placeholders: <F> is the file, <A> the address column, <P>
// the port name, and <V> the spot where "-v" goes when verifying.
void TestCliContract::upload_data() {
    QTest::addColumn<int>("transport");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("verify");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("contractText");

    // For a file that is not a raw image, the address appears only after "--start".
    const QString swd = " -c port=swd mode=ur  -d <F> <V> --start <A>";
    // A raw image over SWD always gets 0x08000000 after the file, whatever the address column
    // holds. Row "swd bin" expects "-d /p/app.bin 0x08000000 --start 0x08004000".
    const QString swdBin = " -c port=swd mode=ur   -d <F> 0x08000000 <V> --start <A>";
    const QString uart = " -c port=<P> -d <F> <V> --start <A>";
    // Over UART a raw image gets the address column twice, after the file and after "--start". Row
    // "uart bin" expects "0x08008000" in both places.
    const QString uartBin = " -c port=<P> -d <F> <A> <V> --start <A>";
    // The column is an int, so the enum is stored as int here and cast back with
    // Transport(transport) in upload().
    const int S = int(Transport::SWD), U = int(Transport::UART);

    QTest::newRow("swd elf") << S << ""
                             << "/p/build/app.elf" << false << "0x08000000" << swd;
    QTest::newRow("swd hex verify") << S << ""
                                    << "/p/app.hex" << true << "0x08000000" << swd;
    QTest::newRow("swd bin") << S << ""
                             << "/p/app.bin" << false << "0x08004000" << swdBin;
    // The suffix test ignores case, so "APP.BIN" here and "x.Bin" below both expect the raw-image
    // form.
    QTest::newRow("swd BIN in capitals verify") << S << ""
                                                << "/p/APP.BIN" << true << "0x08004000" << swdBin;
    QTest::newRow("swd path with spaces")
        << S << ""
        << "/home/u/My Projects/blink app.elf" << false << "0x08000000" << swd;
    QTest::newRow("swd bin path with spaces")
        << S << ""
        << "/home/u/My Projects/x.Bin" << true << "0x08000000" << swdBin;
    QTest::newRow("uart hex") << U << "/dev/ttyUSB0"
                              << "/p/app.hex" << false << "0x08000000" << uart;
    QTest::newRow("uart elf verify") << U << "/dev/ttyACM1"
                                     << "/p/app.elf" << true << "0x08000000" << uart;
    QTest::newRow("uart bin") << U << "/dev/ttyUSB0"
                              << "/p/app.bin" << false << "0x08008000" << uartBin;
    QTest::newRow("uart bin verify spaces")
        << U << "/dev/ttyUSB0"
        << "/tmp/a b/c d.bin" << true << "0x08008000" << uartBin;
    // Only the file name's own suffix counts. A folder named "out.bin" leaves the file in the
    // ordinary SWD form.
    QTest::newRow("bin only in a folder name is not a raw image")
        << S << ""
        << "/p/out.bin/firmware" << false << "0x08000000" << swd;
    // An empty port still yields the single argument "port=", because the expected text is built
    // as "port=" + port.
    QTest::newRow("empty port") << U << ""
                                << "/p/app.hex" << false << "0x08000000" << uart;
}

void TestCliContract::upload() {
    QFETCH(int, transport);
    QFETCH(QString, port);
    QFETCH(QString, file);
    QFETCH(bool, verify);
    QFETCH(QString, address);
    QFETCH(QString, contractText);

    QString text = contractText;
    // "port=" and the port name form one argument, as in the option text.
    text.replace("port=<P>", "<PORT>");
    const QStringList expected =
        SplitOptions(text, {{"<F>", file}, {"<A>", address}, {"<PORT>", "port=" + port}});
    // "<V>" is not in the values map, so it survives the split and is handled here. Each upload
    // text holds it exactly once, so indexOf finds its place.
    QStringList withVerify = expected;
    if (!verify)
        withVerify.removeAll("<V>");
    else
        withVerify.replace(withVerify.indexOf("<V>"), "-v");

    // The builder's result must match element for element, including where "-v" stands relative to
    // the file and "--start".
    QCOMPARE(UploadArguments(Transport(transport), port, file, verify, address), withVerify);
}

// The query goes over the upload's transport: the bootloader on the port answers for UART,
// with the port kept as one argument whatever it holds.
void TestCliContract::queryOverTransport() {
    // Over SWD the port is ignored, and the result equals the plain query, "-hardRst" included.
    QCOMPARE(QueryArguments(Transport::SWD, "/dev/ttyUSB0"), QueryArguments());
    // The UART query is only the connection, with no reset option after it.
    QCOMPARE(QueryArguments(Transport::UART, "/dev/ttyUSB0"),
             QStringList({"-c", "port=/dev/ttyUSB0"}));
    // A port name with a space still gives two arguments: "-c" and "port=/dev/my port".
    QCOMPARE(QueryArguments(Transport::UART, "/dev/my port").size(), 2);
}

// Which programmer the chip work runs, by what the tool folder holds. "x" marks a file with
// execute permission, "-" one without, "" no file.
void TestCliContract::programmerChoice_data() {
    // Each column holds a file mark as explained above: "x", "-" or "".
    QTest::addColumn<QString>("vendor");
    QTest::addColumn<QString>("open");
    QTest::addColumn<bool>("openChosen");
    QTest::newRow("vendor's tool only") << "x"
                                        << "" << false;
    // When both programmers are executable, the vendor's tool is still chosen.
    QTest::newRow("both: the vendor's tool wins") << "x"
                                                  << "x" << false;
    QTest::newRow("open programmer only") << ""
                                          << "x" << true;
    // A vendor file without execute permission counts as absent, so the open programmer is chosen.
    QTest::newRow("vendor's file not executable") << "-"
                                                  << "x" << true;
    // With neither file present, the vendor's path is returned with open false.
    QTest::newRow("neither: the vendor's path, as before") << ""
                                                           << "" << false;
}

void TestCliContract::programmerChoice() {
    QFETCH(QString, vendor);
    QFETCH(QString, open);
    QFETCH(bool, openChosen);
    // Each row gets a fresh folder, which QTemporaryDir removes when the slot returns.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The trailing slash matches how paths() passes the install folder to CliPath and ToolFolder.
    const QString installDir = dir.path() + '/';
    // The tools folder must exist before place() can create files inside it.
    QVERIFY(QDir().mkpath(ToolFolder(installDir)));
    // An empty mode creates nothing and reports success. Otherwise an empty file is created and
    // its permissions set, and a failure at either step returns false so the QVERIFY below fails.
    const auto place = [](const QString& path, const QString& mode) {
        if (mode.isEmpty())
            return true;
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.close();
        // setPermissions replaces every bit, so "-" leaves the owner read-only with no execute
        // bit.
        return f.setPermissions(mode == "x" ? QFile::ReadOwner | QFile::ExeOwner
                                            : QFile::ReadOwner);
    };
    QVERIFY(place(CliPath(installDir), vendor));
    QVERIFY(place(OpenProgrammerPath(installDir), open));

    const Programmer chosen = ChooseProgrammer(installDir);
    QCOMPARE(chosen.open, openChosen);
    // The names are written out literally so a change to either file name in the code under test
    // fails here.
    QCOMPARE(chosen.path, openChosen ? installDir + "tools/bin/stm32_open_programmer"
                                     : installDir + "tools/bin/STM32_Programmer_CLI");
}

// A column of std::vector<cli::Op> needs this metatype declaration before addColumn and QFETCH can
// carry it.
Q_DECLARE_METATYPE(std::vector<cli::Op>)

// Every argument list the program builds is one the tools' shared grammar reads as meant: the
// connection, the operations in order, the file and the addresses as one argument each.
void TestCliContract::grammarReadsEveryList_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("uart");
    QTest::addColumn<std::vector<cli::Op>>("ops");
    QTest::addColumn<QString>("file");
    using O = cli::Op;
    // This file path holds a space, a semicolon and a ".hex" suffix. The rows that use it check
    // that the parser returns it as one whole file argument.
    const QString spaced = QStringLiteral("/home/u/my fw;rm -rf.hex");
    // An empty file column means the file check in grammarReadsEveryList is skipped.
    QTest::newRow("query") << QueryArguments() << false << std::vector<O>{O::HardReset} << "";
    QTest::newRow("query over UART")
        << QueryArguments(Transport::UART, "/dev/ttyUSB0") << true << std::vector<O>{} << "";
    // This production query must parse with no operation at all, the reset included.
    QTest::newRow("production query, no reset")
        << WatchQueryArguments(Transport::SWD, {}, "066DFF") << false << std::vector<O>{} << "";
    QTest::newRow("read memory over SWD")
        << ReadMemoryArguments(Transport::SWD, {}, "066DFF", 0x08000000, 0x100000, spaced) << false
        << std::vector<O>{O::Upload} << spaced;
    // The size 12 is passed as a number, and the parser must read back whatever form the builder
    // writes it in.
    QTest::newRow("read memory over UART")
        << ReadMemoryArguments(Transport::UART, "/dev/ttyUSB0", {}, 0x1FFF7A10, 12, "/tmp/u.bin")
        << true << std::vector<O>{O::Upload} << "/tmp/u.bin";
    QTest::newRow("reset") << ResetArguments("0x08004000") << false
                           << std::vector<O>{O::HardReset, O::Start} << "";
    QTest::newRow("erase") << EraseArguments() << false << std::vector<O>{O::EraseAll} << "";
    // The "-v" that verify adds is not an operation of its own: only Download and Start are
    // expected.
    QTest::newRow("upload SWD, verify")
        << UploadArguments(Transport::SWD, {}, spaced, true, "0x08000000") << false
        << std::vector<O>{O::Download, O::Start} << spaced;
    QTest::newRow("upload UART bin")
        << UploadArguments(Transport::UART, "/dev/pts/3", "/tmp/a.bin", false, "0x08004000") << true
        << std::vector<O>{O::Download, O::Start} << "/tmp/a.bin";
    // Reading a chip back and its read-out protection, as the vendor's tool spells them.
    QTest::newRow("upload over SWD")
        << QStringList{"-c", "port=swd", "-u", "0x08000000", "0x100000", spaced} << false
        << std::vector<O>{O::Upload} << spaced;
    // This row checks three things the grammar must accept: the long option name, the capital "0X"
    // prefix and a decimal size.
    QTest::newRow("upload over UART, long option, decimal size")
        << QStringList{"-c", "port=/dev/ttyUSB0", "--upload", "0X08004000", "1024", "/tmp/b.bin"}
        << true << std::vector<O>{O::Upload} << "/tmp/b.bin";
    QTest::newRow("option bytes shown") << QStringList{"-c", "port=/dev/ttyUSB0", "-ob", "displ"}
                                        << true << std::vector<O>{O::OptionBytesDisplay} << "";
    QTest::newRow("level 1, then shown")
        << QStringList{"-c", "port=swd", "-ob", "rdp=0xBB", "-ob", "displ"} << false
        << std::vector<O>{O::SetReadProtection, O::OptionBytesDisplay} << "";
    // "mode=ur" belongs to the connection part and must not become an operation.
    QTest::newRow("level 0 in capitals, decimal")
        << QStringList{"-c", "port=swd", "mode=ur", "-ob", "RDP=170"} << false
        << std::vector<O>{O::SetReadProtection} << "";
    // The file column is empty here, so the download's file goes unchecked even though one is
    // given.
    QTest::newRow("read-out unprotect, then a download")
        << QStringList{"-c", "port=/dev/ttyUSB0", "-rdu", "-d", "/tmp/a.hex", "--start"} << true
        << std::vector<O>{O::ReadUnprotect, O::Download, O::Start} << "";
}

void TestCliContract::grammarReadsEveryList() {
    QFETCH(QStringList, args);
    QFETCH(bool, uart);
    QFETCH(std::vector<cli::Op>, ops);
    QFETCH(QString, file);
    // The grammar takes std::string arguments, so each QString is converted with toStdString,
    // which encodes it as UTF-8.
    std::vector<std::string> argv;
    for (const QString& a : args)
        argv.push_back(a.toStdString());
    const cli::CommandLine cl = cli::ParseCommandLine(argv);
    // QVERIFY2 puts the parser's own error text into the failure message.
    QVERIFY2(cl.error.empty(), cl.error.c_str());
    QCOMPARE(cl.connection.uart, uart);
    std::vector<cli::Op> got;
    for (const cli::Operation& op : cl.operations)
        got.push_back(op.op);
    // The operations must match in both kind and order.
    QVERIFY(got == ops);
    // Only the first operation's file is compared, so rows that name a file put the operation
    // carrying it first.
    if (!file.isEmpty())
        QCOMPARE(QString::fromStdString(cl.operations.front().file), file);
}

// The values of the read and protection options, and the forms the vendor's tool refuses.
void TestCliContract::readAndProtectionValues_data() {
    // Every row's operations are appended after "-c port=swd" in readAndProtectionValues.
    QTest::addColumn<QStringList>("ops"); // after "-c port=swd"
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("address");
    QTest::addColumn<qulonglong>("size");
    QTest::addColumn<QString>("level"); // the RDP byte of a SetReadProtection
    QTest::newRow("upload") << QStringList{"-u", "0x08000000", "0x400", "f.hex"} << ""
                            << "0x08000000" << qulonglong(0x400) << "";
    QTest::newRow("read, the short form") << QStringList{"-r", "0x20000000", "16", "ram.bin"} << ""
                                          << "0x20000000" << qulonglong(16) << "";
    // 0xFFFFFFF0 plus 16 bytes ends on 0xFFFFFFFF, the last address, so it is accepted. With 17
    // bytes the range goes one byte past, and the next row expects an error.
    QTest::newRow("upload to the last byte of the address space")
        << QStringList{"-u", "0xFFFFFFF0", "16", "top.bin"} << ""
        << "0xFFFFFFF0" << qulonglong(16) << "";
    QTest::newRow("upload past the address space")
        << QStringList{"-u", "0xFFFFFFF0", "17", "top.bin"}
        << "the range 0xFFFFFFF0 + 17 goes past the end of the address space"
        << "" << 0ULL << "";
    QTest::newRow("upload without file")
        << QStringList{"-u", "0x08000000", "16"}
        << "missing arguments after -u, use -u <address> <size> <file_path>"
        << "" << 0ULL << "";
    // A size of zero is refused even though the address and the file are valid.
    QTest::newRow("upload of nothing")
        << QStringList{"-u", "0x08000000", "0", "f.bin"} << "wrong size: 0"
        << "" << 0ULL << "";
    // The first value after "-u" is always read as the address, so a file name there is reported
    // as a wrong address.
    QTest::newRow("upload, file first")
        << QStringList{"-u", "f.bin", "0x08000000", "16"} << "wrong address: f.bin"
        << "" << 0ULL << "";
    // Lower-case "rdp=0xbb" is accepted, and RdpByte renders the level in upper case as "0xBB".
    QTest::newRow("level 1") << QStringList{"-ob", "rdp=0xbb"} << ""
                             << "" << 0ULL << "0xBB";
    QTest::newRow("level 2") << QStringList{"-ob", "RDP=0xCC"} << ""
                             << "" << 0ULL << "0xCC";
    // Decimal 170 is the same byte as 0xAA, so the level is rendered "0xAA".
    QTest::newRow("level 0, decimal") << QStringList{"-ob", "RDP=170"} << ""
                                      << "" << 0ULL << "0xAA";
    // Any value outside the three levels named in the message is refused.
    QTest::newRow("no such level")
        << QStringList{"-ob", "RDP=0x55"}
        << "wrong RDP value: 0x55 (0xAA level 0, 0xBB level 1, 0xCC level 2)"
        << "" << 0ULL << "";
    QTest::newRow("another option byte")
        << QStringList{"-ob", "WRP1A_STRT=0x3F"}
        << "unsupported option byte: WRP1A_STRT=0x3F (only displ and RDP are supported)"
        << "" << 0ULL << "";
    QTest::newRow("-ob alone") << QStringList{"-ob"}
                               << "missing argument after -ob, use -ob displ or -ob RDP=<value>"
                               << "" << 0ULL << "";
}

void TestCliContract::readAndProtectionValues() {
    QFETCH(QStringList, ops);
    QFETCH(QString, error);
    QFETCH(QString, address);
    QFETCH(qulonglong, size);
    QFETCH(QString, level);
    std::vector<std::string> argv{"-c", "port=swd"};
    for (const QString& a : ops)
        argv.push_back(a.toStdString());
    const cli::CommandLine cl = cli::ParseCommandLine(argv);
    // The error is compared exactly, and must be empty for the valid rows.
    QCOMPARE(QString::fromStdString(cl.error), error);
    // Error rows end here, since their operations are not defined.
    if (!error.isEmpty())
        return;
    // Every valid row holds exactly one operation.
    QCOMPARE(cl.operations.size(), size_t(1));
    const cli::Operation& op = cl.operations.front();
    // "-r" must parse as Upload too: its row sets address and size, and any other op would fall
    // into the read-protection branch and fail there.
    if (op.op == cli::Op::Upload) {
        QCOMPARE(QString::fromStdString(op.address), address);
        QCOMPARE(qulonglong(op.size), size);
        // The file is expected to be the last word the row gave after "-u" or "-r".
        QCOMPARE(QString::fromStdString(op.file), ops.last());
    } else {
        QCOMPARE(int(op.op), int(cli::Op::SetReadProtection));
        QCOMPARE(QString::fromLatin1(cli::RdpByte(op.level)), level);
    }
}

// With several ST-Links connected, every SWD command names the chosen probe by its serial
// number in the connection part ("sn="), which the tools' grammar reads back; over UART the
// port names the chip and no serial number is given.
void TestCliContract::probeSerial_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("expected");
    const QString sn = QStringLiteral("066DFF485550755187121723");
    // "sn=" follows "port=swd" inside the connection part, before the first operation.
    QTest::newRow("query") << QueryArguments(Transport::SWD, {}, sn)
                           << QStringList{"-c", "port=swd", "sn=" + sn, "-hardRst"};
    // An empty serial number leaves the command exactly as it is without one.
    QTest::newRow("query, no probe chosen")
        << QueryArguments(Transport::SWD, {}, {}) << QueryArguments();
    QTest::newRow("query over UART: no serial number")
        << QueryArguments(Transport::UART, "/dev/ttyUSB0", sn)
        << QStringList{"-c", "port=/dev/ttyUSB0"};
    QTest::newRow("reset") << ResetArguments("0x08004000", sn)
                           << QStringList{"-c",       "port=swd", "sn=" + sn,
                                          "-hardRst", "--start",  "0x08004000"};
    QTest::newRow("erase") << EraseArguments(sn)
                           << QStringList{"-c", "port=swd", "sn=" + sn, "-e", "all"};
    // With a raw image the order is: the connection with "sn=" and "mode=ur", then "-d", the file,
    // the fixed address, "-v", and "--start" with the address.
    QTest::newRow("upload SWD, raw image")
        << UploadArguments(Transport::SWD, {}, "/p/app.bin", true, "0x08000000", sn)
        << QStringList{"-c",         "port=swd",   "sn=" + sn, "mode=ur", "-d",
                       "/p/app.bin", "0x08000000", "-v",       "--start", "0x08000000"};
    // Over UART the serial number is dropped, so the result equals the call made without it.
    QTest::newRow("upload UART: no serial number")
        << UploadArguments(Transport::UART, "/dev/ttyUSB0", "/p/app.hex", false, "0x08000000", sn)
        << UploadArguments(Transport::UART, "/dev/ttyUSB0", "/p/app.hex", false, "0x08000000");
}

void TestCliContract::probeSerial() {
    QFETCH(QStringList, args);
    QFETCH(QStringList, expected);
    // The builder's list is checked first; the same list is then parsed back.
    QCOMPARE(args, expected);
    std::vector<std::string> argv;
    for (const QString& a : args)
        argv.push_back(a.toStdString());
    const cli::CommandLine cl = cli::ParseCommandLine(argv);
    QVERIFY2(cl.error.empty(), cl.error.c_str());
    // The first "sn=" argument, if any, gives the expected serial: mid(3) strips "sn=". With none,
    // an empty QString is expected, which compares equal to the parser's empty string.
    const auto sn = std::find_if(args.cbegin(), args.cend(),
                                 [](const QString& a) { return a.startsWith("sn="); });
    QCOMPARE(QString::fromStdString(cl.connection.serial),
             sn == args.cend() ? QString() : sn->mid(3));
}

// A serial port is taken under any name that leads to it: a link of /dev/serial/by-id, a udev
// alias, a link to a pseudo-terminal outside /dev, a relative path to a character device. An
// absolute path is taken as a port name whatever is there (the programmer's port check then
// says it is missing or no port); other words are no port.
void TestCliContract::portsUnderAnyName_data() {
    // "$T" in port and error is replaced at run time by the temporary folder, which is also made
    // the current folder.
    QTest::addColumn<QString>("port"); // $T: a temporary folder, also the current folder
    QTest::addColumn<bool>("uart");
    QTest::addColumn<QString>("error");
    QTest::newRow("swd") << "SWD" << false << "";
    // This path need not exist on the test machine. It is accepted because it is absolute.
    QTest::newRow("by-id link") << "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10KZP1Q-if00-port0"
                                << true << "";
    // A COM name is taken as a UART port without any file behind it.
    QTest::newRow("COM name") << "COM7" << true << "";
    QTest::newRow("link outside /dev to a character device") << "$T/ttyBOARD" << true << "";
    // The relative name resolves against the current folder, where ttyBOARD is a link to a
    // character device.
    QTest::newRow("relative link to a character device") << "ttyBOARD" << true << "";
    QTest::newRow("absolute path to a regular file") << "$T/notaport" << true << "";
    QTest::newRow("absolute path to nothing") << "$T/gone" << true << "";
    // A relative path to a regular file is refused, while the absolute path to the same file two
    // rows up is accepted.
    QTest::newRow("relative path to a regular file")
        << "notaport" << false << "Wrong port name: notaport";
    QTest::newRow("a word") << "usb1" << false << "Wrong port name: usb1";
}

void TestCliContract::portsUnderAnyName() {
    QFETCH(QString, port);
    QFETCH(bool, uart);
    QFETCH(QString, error);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The link to /dev/null supplies a character device in a folder the test controls.
    QVERIFY(QFile::link("/dev/null", dir.filePath("ttyBOARD")));
    QFile plain(dir.filePath("notaport"));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    const QString before = QDir::currentPath();
    // Relative names in the rows resolve only inside the temporary folder while it is current.
    QVERIFY(QDir::setCurrent(dir.path()));
    // The guard restores the previous folder on every return, including the early return of a
    // failed QCOMPARE, so later tests do not run from a deleted folder.
    const auto back = qScopeGuard([&] { QDir::setCurrent(before); });
    // Both columns may hold "$T", so both must be rewritten before parsing and comparing.
    port.replace("$T", dir.path());
    error.replace("$T", dir.path());
    // A download with "--start" makes a complete command, so the port is the only thing that can
    // produce an error.
    const cli::CommandLine cl = cli::ParseCommandLine(
        {"-c", ("port=" + port).toStdString(), "-d", "/p/app.hex", "--start"});
    QCOMPARE(QString::fromStdString(cl.error), error);
    if (error.isEmpty()) {
        QCOMPARE(cl.connection.uart, uart);
        // The port comes back as written, not resolved to the link's target.
        QCOMPARE(QString::fromStdString(cl.connection.port), port);
    }
}

// The tests need no GUI, so the generated main creates a core application only.
QTEST_GUILESS_MAIN(TestCliContract)
#include "tst_clicontract.moc"
