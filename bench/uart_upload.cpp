// A 256 KiB upload over the UART bootloader: the open programmer (which runs stm32flash and
// redraws its progress as the vendor's bar) against stm32flash run alone with the same
// options, both into the same emulated bootloader on a pseudo-terminal. Alternating rounds
// after one warm-up of each; printed per round and as medians, with the ratio.

#include "BenchStats.h"
#include "BootEmulator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace tw;

namespace {

// Milliseconds from start to end with all output read; -1 when the run failed.
double TimedRun(const QString& program, const QStringList& args) {
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed:\n%s\n", qPrintable(program), p.readAll().constData());
        return -1;
    }
    p.readAll();
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = bench::IntOption(app.arguments(), QStringLiteral("runs"), 7);
    const int kib = bench::IntOption(app.arguments(), QStringLiteral("kib"), 256);

    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("image.bin"));
    {
        QByteArray bytes(kib * 1024, Qt::Uninitialized);
        QRandomGenerator random(14);
        for (char& b : bytes)
            b = char(random.bounded(256));
        QFile f(image);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return 1;
    }
    test::BootEmulator emu(QStringLiteral(BOOTEMU_PATH));
    if (!emu.Start()) {
        std::fprintf(stderr, "emulator: %s\n", qPrintable(emu.Problem()));
        return 1;
    }
    const QString port = emu.Port();
    const QStringList direct{"-b", "115200", "-m",         "8n1", "-w",         image,
                             "-f", "-S",     "0x08000000", "-g",  "0x08000000", port};
    const QStringList open{"-c",         "port=" + port, "-d",        image,
                           "0x08000000", "--start",      "0x08000000"};

    std::printf("UART upload of %d KiB into the emulated bootloader (%s), %d rounds\n", kib,
                qPrintable(port), runs);
    if (TimedRun(QStringLiteral(STM32FLASH_PATH), direct) < 0 ||
        TimedRun(QStringLiteral(OPENPROG_PATH), open) < 0)
        return 1;
    std::vector<double> alone, wrapped;
    for (int i = 0; i < runs; ++i) {
        const double a = TimedRun(QStringLiteral(STM32FLASH_PATH), direct);
        const double w = TimedRun(QStringLiteral(OPENPROG_PATH), open);
        if (a < 0 || w < 0)
            return 1;
        alone.push_back(a);
        wrapped.push_back(w);
        std::printf("  round %d: stm32flash alone %8.1f ms, open programmer %8.1f ms (%.3fx)\n",
                    i + 1, a, w, w / a);
    }
    const double ma = bench::Median(alone), mw = bench::Median(wrapped);
    std::printf("median: stm32flash alone %.1f ms, open programmer %.1f ms, ratio %.3f "
                "(goal <= 1.05)\n",
                ma, mw, mw / ma);
    // The fastest round of each is the one least disturbed by other work on the machine.
    const double fa = *std::min_element(alone.begin(), alone.end());
    const double fw = *std::min_element(wrapped.begin(), wrapped.end());
    std::printf("fastest: stm32flash alone %.1f ms, open programmer %.1f ms, ratio %.3f\n", fa, fw,
                fw / fa);
    return 0;
}
