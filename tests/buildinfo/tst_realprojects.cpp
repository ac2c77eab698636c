// Real STM32CubeIDE projects (tests/fixtures/projects, each with a SOURCE.txt naming where it
// comes from): the linker map and project file read as at start-up, the size tool's two
// listings of the image played back through the process runner, and the memory panel's texts.
//
// The expected figures were worked out by hand from each map's memory-configuration table
// and section lines (and the section table of the same link's listing):
//   Flash length = the FLASH region's length;
//   RAM length   = the length of the region whose origin <= .data's address < origin + length;
//   Flash used   = berkeley text + data = the sizes of all loaded sections added;
//   RAM used     = .data + .bss + ._user_heap_stack;
//   shares       = used * 100 / length to two decimals (halves up), bars to the nearest
//                  whole number; amounts in KB = bytes / 1024 to two decimals.

#include "BuildInfo.h"
#include "FakeRunner.h"
#include "MemoryUsage.h"

#include <QFile>
#include <QTest>

using tw::BuildInfo;
using tw::MemoryUsage;

namespace {

QString ProjectDir(const QString& project) {
    return QStringLiteral(TARNWICK_PROJECTS_DIR "/") + project;
}

QString ReadFixture(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// Output as the runner hands it over: in chunks of at most 2400 characters.
QStringList InChunks(const QString& output) {
    QStringList chunks;
    for (qsizetype at = 0; at < output.size(); at += 2400)
        chunks.append(output.mid(at, 2400));
    return chunks;
}

} // namespace

class TestRealProjects : public QObject {
    Q_OBJECT

private slots:
    void project_data();
    void project();
};

void TestRealProjects::project_data() {
    QTest::addColumn<QString>("project");
    QTest::addColumn<QString>("config");
    QTest::addColumn<QStringList>("target"); // TargetMcu, TargetMcuSuffix, TargetFamily
    QTest::addColumn<qint32>("flashLength");
    QTest::addColumn<qint32>("ramLength");
    QTest::addColumn<qint64>("flashUsed");
    QTest::addColumn<qint64>("ramUsed");
    QTest::addColumn<QStringList>("texts"); // lbFlashUsed, lbRamUsed, lbFlash, lbRam
    QTest::addColumn<int>("flashBar");
    QTest::addColumn<int>("ramBar");
    using L = QStringList;

    // STM32WB55RGVx. FLASH 0x80000 = 524288 ("512 KB"). .data at 0x20000004 lies in RAM1
    // (0x20000004, 0x2fffc = 196604; 196604 / 1024 = 191.996 -> "192 KB").
    // Flash: .isr_vector 0x13c + .text 0x6bd8 + .rodata 0x250 + .init_array 4 + .fini_array 4
    // + .data 0x24 + TIMERSERVER_CONTEXT 0x99 + BLE_DRIVER_CONTEXT 0x3d + SYSTEM_DRIVER_CONTEXT
    // 0x11 + BLE_APP_CONTEXT 0x98 = 316 + 27608 + 592 + 8 + 36 + 153 + 61 + 17 + 152 = 28943
    // (= end of BLE_APP_CONTEXT's load address 0x0800710f - 0x08000000): 2894300 / 524288 =
    // 5.52 %, 28943 / 1024 = 28.26 KB, bar 6.
    // RAM: .data 0x24 + .bss 0x174 + ._user_heap_stack 0x604 = 36 + 372 + 1540 = 1948 (the BLE
    // sections stand between .data and .bss; read next to each other it was .data alone,
    // 0.02 % / 0.04 KB): 194800 / 196604 = 0.99 %, 1948 / 1024 = 1.90 KB, bar 1.
    QTest::newRow("WB55 BLE") << "BLE_Test2"
                              << "Debug" << L{"STM32WB55", "RGVx", "STM32WB"} << 524288 << 196604
                              << qint64(28943) << qint64(1948)
                              << L{"5.52 % / 28.26 KB", "0.99 % / 1.90 KB", "512 KB", "192 KB"} << 6
                              << 1;

    // STM32H723ZGTx. FLASH 0x20000 = 131072 ("128 KB"). The table starts with ITCMRAM (64 KB),
    // .data at 0x24000000 lies in RAM_D1 (0x50000 = 327680, "320 KB").
    // Flash: .isr_vector 0x2cc + .text 0x2e1c + .rodata 0x6c + .init_array 4 + .fini_array 4 +
    // .data 0x10 = 716 + 11804 + 108 + 8 + 16 = 12652 (= 0x080e315c + 0x10 - 0x080e0000):
    // 1265200 / 131072 = 9.65 %, 12652 / 1024 = 12.36 KB, bar 10.
    // RAM: .data 0x10 + .bss 0x188 + ._user_heap_stack 0x600 = 16 + 392 + 1536 = 1944:
    // 194400 / 327680 = 0.59 % (against ITCMRAM it read 2.97 %), 1944 / 1024 = 1.90 KB, bar 1.
    QTest::newRow("H723, .data in RAM_D1")
        << "HUPV-Bootloader"
        << "Release" << L{"STM32H723", "ZGTx", "STM32H7"} << 131072 << 327680 << qint64(12652)
        << qint64(1944) << L{"9.65 % / 12.36 KB", "0.59 % / 1.90 KB", "128 KB", "320 KB"} << 10
        << 1;

    // STM32WL55JCIx. FLASH 0x40000 = 262144 ("256 KB"). The trimmed map has no .data line, so
    // the name rules pick RAM: no region is named RAM, RAM1 is the first whose name holds it
    // (0x8000 = 32768, "32 KB"; the listing puts .data at 0x20000000, inside RAM1 too).
    // Flash: .isr_vector 0x138 + .text 0x836c + .rodata 0x63c + .ARM 8 + .init_array 4 +
    // .fini_array 4 + .data 0x80 = 312 + 33644 + 1596 + 8 + 8 + 128 = 35696 (8 bytes less than
    // the span to 0x08008b78: .text starts 16-aligned after the vectors): 3569600 / 262144 =
    // 13.62 %, 35696 / 1024 = 34.86 KB, bar 14.
    // RAM: 0x80 + 0x808 + 0xa00 = 128 + 2056 + 2560 = 4744: 474400 / 32768 = 14.48 %,
    // 4744 / 1024 = 4.63 KB, bar 14.
    QTest::newRow("WL55, RAM1 and RAM2")
        << "SubGHz_Phy_PingPong"
        << "Release" << L{"STM32WL55", "JCIx", "STM32WL"} << 262144 << 32768 << qint64(35696)
        << qint64(4744) << L{"13.62 % / 34.86 KB", "14.48 % / 4.63 KB", "256 KB", "32 KB"} << 14
        << 14;

    // STM32F767IGTx. RAM 0x80000 = 524288 ("512 KB", .data at 0x20000000), FLASH 0x100000 =
    // 1048576 ("1 MB").
    // Flash: .isr_vector 0x1f8 + .text 0xf78 + .rodata 0x10 + .ARM 8 + .init_array 4 +
    // .fini_array 4 + .data 0xc = 504 + 3960 + 16 + 8 + 8 + 12 = 4508 (= 0x08001190 + 0xc -
    // 0x08000000): 450800 / 1048576 = 0.43 %, 4508 / 1024 = 4.40 KB, bar 0.
    // RAM: 0xc + 0x20 + 0x604 = 12 + 32 + 1540 = 1584: 158400 / 524288 = 0.30 %,
    // 1584 / 1024 = 1.55 KB, bar 0.
    QTest::newRow("F767") << "RunHorseLight"
                          << "Release" << L{"STM32F767", "IGTx", "STM32F7"} << 1048576 << 524288
                          << qint64(4508) << qint64(1584)
                          << L{"0.43 % / 4.40 KB", "0.30 % / 1.55 KB", "1 MB", "512 KB"} << 0 << 0;

    // STM32F407VGTx. CCMRAM (64 KB) comes first; .data at 0x20000000 lies in RAM (0x20000 =
    // 131072, "128 KB"), the same region the name RAM gives. FLASH 0x100000 ("1 MB").
    // Flash: .isr_vector 0x188 + .text 0x1550 + .rodata 0x10 + .ARM 8 + .init_array 4 +
    // .fini_array 4 + .data 0xc = 392 + 5456 + 16 + 8 + 8 + 12 = 5892 (= 0x080016f8 + 0xc -
    // 0x08000000): 589200 / 1048576 = 0.56 %, 5892 / 1024 = 5.75 KB, bar 1.
    // RAM: 0xc + 0x20 + 0x604 = 1584 (the empty .ccmram between .data and .bss adds nothing):
    // 158400 / 131072 = 1.21 %, 1.55 KB, bar 1.
    QTest::newRow("F407 with CCMRAM")
        << "WorkShop_1"
        << "Debug" << L{"STM32F407", "VGTx", "STM32F4"} << 1048576 << 131072 << qint64(5892)
        << qint64(1584) << L{"0.56 % / 5.75 KB", "1.21 % / 1.55 KB", "1 MB", "128 KB"} << 1 << 1;

    // STM32F042F6Px. RAM comes first: 0x1800 = 6144 ("6 KB", .data at 0x20000000); FLASH
    // 0x8000 = 32768 ("32 KB").
    // Flash: .isr_vector 0xc0 + .text 0x36d0 + .rodata 0x70 + .init_array 4 + .fini_array 4 +
    // .data 0x24 = 192 + 14032 + 112 + 8 + 36 = 14380 (= 0x08003808 + 0x24 - 0x08000000):
    // 1438000 / 32768 = 43.88 %, 14380 / 1024 = 14.04 KB, bar 44.
    // RAM: 0x24 + 0x14c + 0x600 = 36 + 332 + 1536 = 1904: 190400 / 6144 = 30.99 %,
    // 1904 / 1024 = 1.86 KB, bar 31.
    QTest::newRow("F042, small SRAM first")
        << "STM32F042CANI2C"
        << "Release" << L{"STM32F042", "F6Px", "STM32F0"} << 32768 << 6144 << qint64(14380)
        << qint64(1904) << L{"43.88 % / 14.04 KB", "30.99 % / 1.86 KB", "32 KB", "6 KB"} << 44
        << 31;

    // STM32F051K6Tx. RAM 0x2000 = 8192 ("8 KB"; the trimmed map has no .data line, the region
    // named RAM is taken, where the listing puts .data too); FLASH 0x8000 = 32768 ("32 KB").
    // Flash: .isr_vector 0xc0 + .text 0xbcc + .init_array 4 + .fini_array 4 + .data 0x18 =
    // 192 + 3020 + 8 + 24 = 3244 (= 0x08000c94 + 0x18 - 0x08000000): 324400 / 32768 =
    // 9.90 %, 3244 / 1024 = 3.17 KB, bar 10.
    // RAM: 0x18 + 0x25c + 0x604 = 24 + 604 + 1540 = 2168: 216800 / 8192 = 26.46 %,
    // 2168 / 1024 = 2.12 KB, bar 26.
    QTest::newRow("F051") << "Serial_software"
                          << "Release" << L{"STM32F051", "K6Tx", "STM32F0"} << 32768 << 8192
                          << qint64(3244) << qint64(2168)
                          << L{"9.90 % / 3.17 KB", "26.46 % / 2.12 KB", "32 KB", "8 KB"} << 10
                          << 26;

    // STM32G071GBUx. RAM 0x9000 = 36864 ("36 KB", .data at 0x20000000); FLASH 0x20000 =
    // 131072 ("128 KB").
    // Flash: .isr_vector 0xbc + .text 0xc94 + .init_array 4 + .fini_array 4 + .data 0x18 =
    // 188 + 3220 + 8 + 24 = 3440 (= 0x08000d58 + 0x18 - 0x08000000): 344000 / 131072 =
    // 2.62 %, 3440 / 1024 = 3.36 KB, bar 3.
    // RAM: 0x18 + 0x25c + 0x604 = 24 + 604 + 1540 = 2168: 216800 / 36864 = 5.88 %,
    // 2168 / 1024 = 2.12 KB, bar 6.
    QTest::newRow("G071") << "g071Bootloader"
                          << "Debug" << L{"STM32G071", "GBUx", "STM32G0"} << 131072 << 36864
                          << qint64(3440) << qint64(2168)
                          << L{"2.62 % / 3.36 KB", "5.88 % / 2.12 KB", "128 KB", "36 KB"} << 3 << 6;
}

void TestRealProjects::project() {
    QFETCH(QString, project);
    QFETCH(QString, config);
    QFETCH(QStringList, target);
    QFETCH(qint32, flashLength);
    QFETCH(qint32, ramLength);
    QFETCH(qint64, flashUsed);
    QFETCH(qint64, ramUsed);
    QFETCH(QStringList, texts);
    QFETCH(int, flashBar);
    QFETCH(int, ramBar);

    const QString dir = ProjectDir(project);
    const QString base = dir + u'/' + config + u'/' + project;
    BuildInfo info;
    tw::ReadLinkerMap(base + QStringLiteral(".map"), info);
    QVERIFY(tw::ReadProjectFile(dir + QStringLiteral("/.cproject"), info));
    QCOMPARE(QStringList({info.TargetMcu, info.TargetMcuSuffix, info.TargetFamily}), target);
    QCOMPARE(info.FlashLength, flashLength);
    QCOMPARE(info.RamLength, ramLength);

    const QString berkeley =
        ReadFixture(dir + u'/' + config + QStringLiteral("/size-berkeley.txt"));
    const QString sysv = ReadFixture(dir + u'/' + config + QStringLiteral("/size-sysv.txt"));
    QVERIFY(!berkeley.isEmpty() && !sysv.isEmpty());
    tw::test::FakeRunner runner;
    runner.scripts = {tw::test::FakeRunner::Output(InChunks(berkeley)),
                      tw::test::FakeRunner::Output(InChunks(sysv))};
    MemoryUsage usage;
    QVERIFY(tw::AccountMemoryUsage(runner,
                                   QStringLiteral("/opt/Tarnwick/tools/bin/arm-none-eabi-size"),
                                   base + QStringLiteral(".elf"), usage));
    QCOMPARE(usage.FlashUsed, flashUsed);
    QCOMPARE(usage.RamUsed, ramUsed);

    const tw::MemoryDisplay display =
        tw::FormatMemoryUsage(usage, info.FlashLength, info.RamLength, QLocale::c());
    QCOMPARE(QStringList(
                 {display.FlashUsedText, display.RamUsedText, display.FlashText, display.RamText}),
             texts);
    QCOMPARE(display.FlashBar, flashBar);
    QCOMPARE(display.RamBar, ramBar);
}

QTEST_GUILESS_MAIN(TestRealProjects)
#include "tst_realprojects.moc"
