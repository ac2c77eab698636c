// Packing a project folder: the program's ZIP packing (two threads, as the program packs a
// tree of this size, and one thread) against Info-ZIP `zip -r -8` on the same tree. The tree is
// made once (deterministic): about 5,000 files and 120 MB of sources, object files and firmware
// images in nested folders.

#include "BenchStats.h"
#include "ZipFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/resource.h>

using namespace tw;

namespace {

const char* const kWords[] = {"uint32_t",
                              "HAL_GPIO_WritePin",
                              "return",
                              "static",
                              "void",
                              "if",
                              "(",
                              ")",
                              "{",
                              "}",
                              ";",
                              "GPIOA",
                              "RCC->AHB1ENR",
                              "0x40020000",
                              "for",
                              "int",
                              "i",
                              "=",
                              "++",
                              "volatile",
                              "\n",
                              "\n    ",
                              "/* */",
                              "TIM2->CNT",
                              "while",
                              "&&",
                              "||",
                              "SystemCoreClock",
                              "#define"};

QByteArray SourceText(QRandomGenerator& rng, int size) {
    QByteArray out;
    out.reserve(size + 32);
    while (out.size() < size) {
        out += kWords[rng.bounded(int(std::size(kWords)))];
        out += ' ';
    }
    return out;
}

// Object-file-like bytes: a small alphabet with runs of zeros.
QByteArray ObjectBytes(QRandomGenerator& rng, int size) {
    QByteArray out(size, '\0');
    for (int i = 0; i < size; ++i)
        if (rng.bounded(4) != 0)
            out[i] = char(rng.bounded(24));
    return out;
}

// Firmware-image-like bytes: half incompressible, half zeros.
QByteArray ImageBytes(QRandomGenerator& rng, int size) {
    QByteArray out(size, '\0');
    rng.fillRange(reinterpret_cast<quint32*>(out.data()), size / 8);
    return out;
}

qint64 MakeTree(const QString& root) {
    QRandomGenerator rng(20251213);
    qint64 total = 0;
    int files = 0;
    const auto put = [&](const QString& rel, const QByteArray& bytes) {
        const QString path = root + '/' + rel;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
        total += bytes.size();
        ++files;
    };
    for (int i = 0; i < 4000; ++i)
        put(QStringLiteral("Drivers/Part%1/Src/module_%2.c").arg(i / 40).arg(i),
            SourceText(rng, 4000 + rng.bounded(16000)));
    for (int i = 0; i < 900; ++i)
        put(QStringLiteral("Debug/Drivers/Part%1/module_%2.o").arg(i / 30).arg(i),
            ObjectBytes(rng, 20000 + rng.bounded(40000)));
    for (int i = 0; i < 100; ++i)
        put(QStringLiteral("%1/image_%2.bin").arg(i % 2 ? "Release" : "Debug").arg(i),
            ImageBytes(rng, 200000 + rng.bounded(320000)));
    std::printf("tree: %d files, %.1f MB\n", files, double(total) / 1e6);
    return total;
}

double RunInfoZip(const QString& tree, const QString& archive) {
    QFile::remove(archive);
    QProcess p;
    p.setWorkingDirectory(tree);
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral("zip"), {"-r", "-8", "-q", archive, "."});
    p.waitForFinished(-1);
    const double ms = double(t.nsecsElapsed()) / 1e6;
    if (p.exitCode() != 0)
        std::printf("zip failed: %s\n", p.readAllStandardError().constData());
    return ms;
}

// Processor time of this process so far (all threads), ms.
double CpuMs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

double lastCpu = 0; // processor time of the last RunOurs

double RunOurs(const QString& tree, const QString& archive, int threads) {
    QFile::remove(archive);
    const double cpu0 = CpuMs();
    QElapsedTimer t;
    t.start();
    QString error;
    ZipFolderOptions options;
    options.threads = threads;
    if (!ZipFolder(tree, archive, options, &error))
        std::printf("ZipFolder failed: %s\n", qPrintable(error));
    const double ms = double(t.nsecsElapsed()) / 1e6;
    lastCpu = CpuMs() - cpu0;
    return ms;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const int runs = bench::IntOption(app.arguments(), QStringLiteral("runs"), 3);
    QTemporaryDir work;
    const QString tree = work.filePath(QStringLiteral("Project"));
    MakeTree(tree);
    const QString ours = work.filePath(QStringLiteral("ours.zip"));
    const QString infozip = work.filePath(QStringLiteral("infozip.zip"));

    const QString oneThread = work.filePath(QStringLiteral("one.zip"));
    std::vector<double> a, one, b;
    for (int r = 0; r < runs; ++r) {
        a.push_back(RunOurs(tree, ours, 2));
        const double cpuTwo = lastCpu;
        one.push_back(RunOurs(tree, oneThread, 1));
        std::printf("processor time: two threads %.0f ms, one thread %.0f ms\n", cpuTwo, lastCpu);
        b.push_back(RunInfoZip(tree, infozip));
        std::printf(
            "run %d: ZipFolder two threads %.0f ms, one thread %.0f ms, zip -r -8 %.0f ms\n", r + 1,
            a.back(), one.back(), b.back());
    }
    std::printf("median one thread: %.0f ms (%.1f MB)\n", bench::Median(one),
                double(QFileInfo(oneThread).size()) / 1e6);
    QProcess check;
    check.start(QStringLiteral("unzip"), {"-tqq", ours});
    check.waitForFinished(-1);
    std::printf(
        "median: ZipFolder two threads %.0f ms, zip -r -8 %.0f ms (ratio %.2f); sizes %.1f MB / "
        "%.1f MB; unzip -t on ours: %s\n",
        bench::Median(a), bench::Median(b), bench::Median(a) / bench::Median(b),
        double(QFileInfo(ours).size()) / 1e6, double(QFileInfo(infozip).size()) / 1e6,
        check.exitCode() == 0 ? "OK" : "FAILED");
    return 0;
}
