// Memory usage: the size tool's two output formats, the two runs through the process runner,
// and the memory panel's texts.

#include "FakeRunner.h"
#include "FixturePaths.h"
#include "MemoryUsage.h"
#include "ProcessRunner.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <limits>

using tw::MemoryUsage;

namespace {

// What the size tool reports for an image, read from its tables independently of the
// program's readers: Flash = text + data; RAM = .data + .bss + ._user_heap_stack.
struct ToolFigures {
    qint64 flash = -1;
    qint64 ram = -1;
    qint64 berkeleyRam = -1;
};

QStringList ToolLines(const QString& format, const QString& elf) {
    QProcess tool;
    tool.start(QStringLiteral(TARNWICK_ARM_SIZE), {"--format=" + format, elf});
    if (!tool.waitForFinished(30000) || tool.exitCode() != 0)
        return {};
    return QString::fromUtf8(tool.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

ToolFigures FiguresFromTool(const QString& elf) {
    ToolFigures figures;
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList berkeley = ToolLines(QStringLiteral("berkeley"), elf);
    if (berkeley.size() >= 2) {
        const QStringList columns = berkeley[1].trimmed().split(blanks);
        figures.flash = columns[0].toLongLong() + columns[1].toLongLong();
        figures.berkeleyRam = columns[1].toLongLong() + columns[2].toLongLong();
    }
    qint64 ram = 0;
    for (const QString& line : ToolLines(QStringLiteral("sysv"), elf)) {
        const QStringList columns = line.trimmed().split(blanks);
        if (columns.size() >= 2 &&
            (columns[0] == ".data" || columns[0] == ".bss" || columns[0] == "._user_heap_stack"))
            ram += columns[1].toLongLong();
    }
    figures.ram = ram;
    return figures;
}

// A temporary program folder whose tools/bin holds the system's size tool.
struct InstallFolder {
    QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/size tool XXXXXX")};
    QString path() const { return dir.path() + u'/'; }
    QString sizeTool() const { return path() + "tools/bin/arm-none-eabi-size"; }
    bool addSizeTool() const {
        return QDir().mkpath(path() + "tools/bin") &&
               QFile::link(QStringLiteral(TARNWICK_ARM_SIZE), sizeTool());
    }
};

const QString kBerkeleyHeader =
    QStringLiteral("   text\t   data\t    bss\t    dec\t    hex\tfilename\n");
const QString kSysvHead = QStringLiteral("F407Blink.elf  :\n"
                                         "section             size        addr\n"
                                         ".isr_vector           64   134217728\n"
                                         ".text                192   134217792\n");

// Values a reader must leave alone when it finds nothing.
constexpr qint64 kPreviousFlash = 111;
constexpr qint64 kPreviousRam = 222;

} // namespace

class TestMemoryUsage : public QObject {
    Q_OBJECT

private slots:
    void realToolOutput_data();
    void realToolOutput();
    void missingToolLeavesSizesUnknown();
    void commandLines();
    void sysvOutputInSeveralChunks();
    void berkeley_data();
    void berkeley();
    void sysv_data();
    void sysv();
    void display_data();
    void display();
};

void TestMemoryUsage::realToolOutput_data() {
    QTest::addColumn<QString>("elf");
    QTest::newRow("F407 sample (empty .ccmram between .data and .bss)")
        << QStringLiteral(TARNWICK_SAMPLE_DIR "/Release/F407Blink.elf");
    QTest::newRow("F407 in a folder with a space")
        << QStringLiteral(TARNWICK_SAMPLE_SPACE_DIR "/Release/F407Blink.elf");
    QTest::newRow("H743") << QStringLiteral(TARNWICK_FIXTURES_DIR "/H743Blink/Debug/H743Blink.elf");
    QTest::newRow("G031") << QStringLiteral(TARNWICK_FIXTURES_DIR
                                            "/G031Blink/Release/G031Blink.elf");
}

void TestMemoryUsage::realToolOutput() {
    QFETCH(QString, elf);
    const ToolFigures expected = FiguresFromTool(elf);
    QVERIFY(expected.flash > 0);
    QCOMPARE(expected.ram, expected.berkeleyRam); // the fixtures put nothing else in RAM

    InstallFolder install;
    QVERIFY(install.addSizeTool());
    MemoryUsage usage;
    tw::AccountMemoryUsage(tw::DefaultProcessRunner(), install.sizeTool(), elf, usage);
    QCOMPARE(usage.FlashUsed, expected.flash);
    QCOMPARE(usage.RamUsed, expected.ram);
}

// The figures of an earlier image would be wrong for this one.
void TestMemoryUsage::missingToolLeavesSizesUnknown() {
    InstallFolder install;
    MemoryUsage usage{kPreviousFlash, kPreviousRam};
    QVERIFY(!tw::AccountMemoryUsage(tw::DefaultProcessRunner(), install.sizeTool(),
                                    QStringLiteral(TARNWICK_SAMPLE_DIR "/Release/F407Blink.elf"),
                                    usage));
    QCOMPARE(usage.FlashUsed, -1);
    QCOMPARE(usage.RamUsed, -1);
}

void TestMemoryUsage::commandLines() {
    tw::test::FakeRunner runner;
    using tw::test::FakeRunner;
    runner.scripts = {
        FakeRunner::Output(
            {kBerkeleyHeader + "    256\t     20\t   1604\t   1880\t    758\tx.elf\n"}),
        FakeRunner::Output(
            {kSysvHead + ".data 20 536870912\n.bss 68 536870932\n.ARM.attributes 52 0\n"})};
    const QString install = QStringLiteral("/home/user/Documents/Tarnwick/");
    const QString firmware = QStringLiteral("/home/user/My Project/Release/My Project.elf");
    const QString tool = install + "tools/bin/arm-none-eabi-size";
    MemoryUsage usage;
    tw::AccountMemoryUsage(runner, tool, firmware, usage);

    QCOMPARE(runner.calls.size(), 2);
    const QStringList formats = {"--format=berkeley", "--format=sysv"};
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(runner.calls[i].program, tool);
        QCOMPARE(runner.calls[i].args, QStringList({formats[i], firmware}));
        QCOMPARE(runner.calls[i].workingDir, install + "tools/bin");
    }
    QCOMPARE(usage.FlashUsed, 276);
    QCOMPARE(usage.RamUsed, 88); // the sysv figure replaces data + bss
}

// The runner hands output over in chunks of at most 2400 bytes; a long listing (H7, WB) puts
// .bss and the heap section in a later chunk than .data, a line even across two chunks.
void TestMemoryUsage::sysvOutputInSeveralChunks() {
    tw::test::FakeRunner runner;
    using tw::test::FakeRunner;
    runner.scripts = {FakeRunner::Output({kBerkeleyHeader +
                                          "    256\t     20\t   1604\t   1880\t    758\tx.elf\n"}),
                      FakeRunner::Output(
                          {kSysvHead + ".data 20 536870912\n.RxDecripSection 96 805306368\n.b",
                           "ss 68 536870932\n", "._user_heap_stack 1536 536871000\nTotal 1720\n"})};
    MemoryUsage usage;
    tw::AccountMemoryUsage(runner, QStringLiteral("/opt/tools/bin/arm-none-eabi-size"),
                           QStringLiteral("/p/x.elf"), usage);
    QCOMPARE(usage.RamUsed, 20 + 68 + 1536);
}

void TestMemoryUsage::berkeley_data() {
    QTest::addColumn<QString>("chunk");
    QTest::addColumn<qint64>("flash");
    QTest::addColumn<qint64>("ram");
    QTest::newRow("as printed") << kBerkeleyHeader +
                                       "    256\t     20\t   1604\t   1880\t    758\tx.elf\n"
                                << qint64(276) << qint64(1624);
    QTest::newRow("blank lines and CR breaks")
        << "\r\n" + QString(kBerkeleyHeader).replace(u'\n', u'\r') +
               " \t \r\n  10820\t     88\t   1584\t  12492\t   30cc\tx.elf\r"
        << qint64(10908) << qint64(1672);
    // Seven digits fill the column: no space before the tab, so two columns read as one.
    // A column that is not a size makes every sum it enters unknown.
    QTest::newRow("tab-joined field")
        << kBerkeleyHeader + "  10820\t1234567\t   1584\t   4000\t    fa0\tx.elf\n"
        << qint64(-1) << qint64(1584 + 4000);
    QTest::newRow("column not numeric")
        << kBerkeleyHeader + "  10820\t    n/a\t   1584\t  12492\t   30cc\tx.elf\n"
        << qint64(-1) << qint64(-1);
    QTest::newRow("negative numbers from a broken tool")
        << kBerkeleyHeader + "-4915200\t     88\t   1584\t  12492\t   30cc\tx.elf\n"
        << qint64(-1) << qint64(88 + 1584);
    QTest::newRow("number too large for 32 bits")
        << kBerkeleyHeader + "5000000000\t 0\t 0\t 0\t 0\tx.elf\n"
        << qint64(5000000000) << qint64(0);
    // Fits in 64 bits, but a hundredfold of it (for the percentage) does not.
    QTest::newRow("number beyond any image")
        << kBerkeleyHeader + "535555555555555687\t 8\t 0\t 0\t 0\tx.elf\n"
        << qint64(-1) << qint64(8);
    QTest::newRow("header is the chunk's last line") << kBerkeleyHeader + " \n"
                                                     << kPreviousFlash << kPreviousRam;
    QTest::newRow("no header") << "arm-none-eabi-size: 'x.elf': No such file\n"
                               << kPreviousFlash << kPreviousRam;
}

void TestMemoryUsage::berkeley() {
    QFETCH(QString, chunk);
    QFETCH(qint64, flash);
    QFETCH(qint64, ram);
    MemoryUsage usage{kPreviousFlash, kPreviousRam};
    tw::ReadBerkeleySizes(chunk, usage);
    QCOMPARE(usage.FlashUsed, flash);
    QCOMPARE(usage.RamUsed, ram);
}

void TestMemoryUsage::sysv_data() {
    QTest::addColumn<QString>("chunk");
    QTest::addColumn<qint64>("ram");
    const QString data = QStringLiteral(".data                 20   536870912\n");
    const QString bss = QStringLiteral(".bss                  68   536870932\n");
    const QString heap = QStringLiteral("._user_heap_stack   1536   536871000\n");
    const QString tail = QStringLiteral(".ARM.attributes       52           0\nTotal 1970\n");
    QTest::newRow("data, bss, heap and stack")
        << kSysvHead + data + bss + heap + tail << qint64(1624);
    QTest::newRow("no heap-and-stack section") << kSysvHead + data + bss + tail << qint64(88);
    // H7 and WB images list sections of other RAM regions, or of their own, in between.
    QTest::newRow("a section between .data and .bss")
        << kSysvHead + data + ".ccmram 8 268435456\n" + bss + heap + tail << qint64(1624);
    QTest::newRow("a section between .bss and heap")
        << kSysvHead + data + bss + ".noinit 16 536871000\n" + heap + tail << qint64(1624);
    QTest::newRow("WB sections between .data and .bss")
        << kSysvHead + data + "TIMERSERVER_CONTEXT 153 536870952\n" +
               "BLE_DRIVER_CONTEXT 61 536871108\n" + bss + heap + tail
        << qint64(1624);
    QTest::newRow("any order") << kSysvHead + heap + bss + data + tail << qint64(1624);
    QTest::newRow("heap without .bss") << kSysvHead + data + heap + tail << qint64(20 + 1536);
    // Only the section names count: not a file name, .rodata, .tdata or .bss_d2.
    QTest::newRow("names that only hold the words")
        << "my.data.bss.elf  :\nsection size addr\n.rodata 100 134217728\n.tdata 7 0\n"
           ".bss_d2 300 805306368\n" +
               data + bss + "._user_heap_stack_x 4 0\n" + tail
        << qint64(20 + 68 + 4);
    // The linker lists empty output sections such as .ccmram of the F4 scripts.
    QTest::newRow("empty sections in between")
        << kSysvHead + data + ".ccmram 0 268435456\n" + bss + ".noinit 0 0\n" + heap + tail
        << qint64(1624);
    QTest::newRow(".data is the chunk's last line") << kSysvHead + data << qint64(20);
    QTest::newRow("size not numeric")
        << kSysvHead + ".data  ?  536870912\n" + bss + heap << qint64(-1);
    QTest::newRow("negative size")
        << kSysvHead + data + ".bss  -68  536870932\n" + heap << qint64(-1);
    QTest::newRow("no .data line: the earlier figure stays")
        << kSysvHead + bss + heap + tail << kPreviousRam;
}

void TestMemoryUsage::sysv() {
    QFETCH(QString, chunk);
    QFETCH(qint64, ram);
    MemoryUsage usage{kPreviousFlash, kPreviousRam};
    tw::ReadSysvSizes(chunk, usage);
    QCOMPARE(usage.RamUsed, ram);
    QCOMPARE(usage.FlashUsed, kPreviousFlash);
}

void TestMemoryUsage::display_data() {
    QTest::addColumn<qint64>("flashUsed");
    QTest::addColumn<qint64>("ramUsed");
    QTest::addColumn<qint32>("flashLength");
    QTest::addColumn<qint32>("ramLength");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QStringList>("texts"); // lbFlashUsed, lbRamUsed, lbFlash, lbRam
    QTest::addColumn<int>("flashBar");
    QTest::addColumn<int>("ramBar");
    using L = QStringList;
    QTest::newRow("worked example")
        << qint64(10908) << qint64(1624) << 1048576 << 131072 << "C"
        << L{"1.04 % / 10.65 KB", "1.24 % / 1.59 KB", "1 MB", "128 KB"} << 1 << 1;
    QTest::newRow("decimal comma")
        << qint64(10908) << qint64(1624) << 1048576 << 131072 << "de_DE"
        << L{"1,04 % / 10,65 KB", "1,24 % / 1,59 KB", "1 MB", "128 KB"} << 1 << 1;
    QTest::newRow("Flash one byte under 1 MB")
        << qint64(1048575) << qint64(0) << 2097152 << 8192 << "C"
        << L{"50.00 % / 1024.00 KB", "0.00 % / 0.00 KB", "2 MB", "8 KB"} << 50 << 0;
    QTest::newRow("Flash at exactly 1 MB")
        << qint64(1048576) << qint64(0) << 2097152 << 8192 << "C"
        << L{"50.00 % / 1.00 MB", "0.00 % / 0.00 KB", "2 MB", "8 KB"} << 50 << 0;
    QTest::newRow("RAM always in KB")
        << qint64(0) << qint64(2097152) << 65536 << 4194304 << "C"
        << L{"0.00 % / 0.00 KB", "50.00 % / 2048.00 KB", "64 KB", "4096 KB"} << 0 << 50;
    QTest::newRow("over the region: label above 100, bar at 100")
        << qint64(70000) << qint64(9000) << 65536 << 8192 << "C"
        << L{"106.81 % / 68.36 KB", "109.86 % / 8.79 KB", "64 KB", "8 KB"} << 100 << 100;
    QTest::newRow("sizes unknown") << qint64(-2048) << qint64(-1) << 1048576 << 131072 << "C"
                                   << L{"-- % / --", "-- % / --", "1 MB", "128 KB"} << 0 << 0;
    // The percentage is worked out in hundredths of a hundredfold: 1e17 * 100 * 100 would not
    // fit in 64 bits.
    QTest::newRow("size beyond any image, small enough for one hundredfold")
        << qint64(99111111111224500) << qint64(0) << 1048576 << 131072 << "C"
        << L{"-- % / --", "0.00 % / 0.00 KB", "1 MB", "128 KB"} << 0 << 0;
    QTest::newRow("sizes beyond any image")
        << qint64(535555555555555687) << qint64(std::numeric_limits<qint64>::max()) << 1048576
        << 131072 << "C" << L{"-- % / --", "-- % / --", "1 MB", "128 KB"} << 0 << 0;
    QTest::newRow("bars round halves to even")
        << qint64(5) << qint64(7) << 200 << 200 << "C"
        << L{"2.50 % / 0.00 KB", "3.50 % / 0.01 KB", "0 KB", "0 KB"} << 2 << 4;
    QTest::newRow("region sizes round halves up")
        << qint64(0) << qint64(0) << 1572864 << 1536 << "C"
        << L{"0.00 % / 0.00 KB", "0.00 % / 0.00 KB", "2 MB", "2 KB"} << 0 << 0;
    // 30000000 * 100 does not fit in 32 bits.
    QTest::newRow("large image in a large region")
        << qint64(30000000) << qint64(0) << 33554432 << 8192 << "C"
        << L{"89.41 % / 28.61 MB", "0.00 % / 0.00 KB", "32 MB", "8 KB"} << 89 << 0;
    QTest::newRow("lengths not read")
        << qint64(10908) << qint64(1624) << 0 << 0 << "C"
        << L{"-- % / 10.65 KB", "-- % / 1.59 KB", "--", "--"} << 0 << 0;
    QTest::newRow("regions not found")
        << qint64(10908) << qint64(1624) << -1 << -1 << "C"
        << L{"-- % / 10.65 KB", "-- % / 1.59 KB", "--", "--"} << 0 << 0;
}

void TestMemoryUsage::display() {
    QFETCH(qint64, flashUsed);
    QFETCH(qint64, ramUsed);
    QFETCH(qint32, flashLength);
    QFETCH(qint32, ramLength);
    QFETCH(QString, locale);
    QFETCH(QStringList, texts);
    QFETCH(int, flashBar);
    QFETCH(int, ramBar);
    const tw::MemoryDisplay display = tw::FormatMemoryUsage(
        MemoryUsage{flashUsed, ramUsed}, flashLength, ramLength, QLocale(locale));
    QCOMPARE(QStringList(
                 {display.FlashUsedText, display.RamUsedText, display.FlashText, display.RamText}),
             texts);
    QCOMPARE(display.FlashBar, flashBar);
    QCOMPARE(display.RamBar, ramBar);
}

QTEST_GUILESS_MAIN(TestMemoryUsage)
#include "tst_memoryusage.moc"
