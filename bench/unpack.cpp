// Unpacking the tool archives: our libzip extraction against Info-ZIP `unzip` on the same
// archive, and the peak memory of a process that writes the archives out of the packed store
// and unpacks them, as the program does on first use.
//
//   bench_unpack [--runs=N]          timing, N rounds (default 5) on the machine as it is and
//                                    N with one core kept busy, then the memory run
//   bench_unpack --memory <store> <folder>
//                                    (internal) one unpacking in this process; prints peak RSS

#include "BenchStats.h"
#include "BusyCore.h"
#include "ZipExtract.h"
#include "mxStorage.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

using namespace tw;
using namespace tw::bench;

namespace {

const QString kStore = QStringLiteral(STORE_PATH);
const QStringList kArchives{QStringLiteral("tarnwick_tools.zip"), QStringLiteral("OpenOCD.zip")};

// Peak resident set of this process (VmHWM; unlike getrusage's figure it starts afresh at
// exec, so the parent's peak does not show).
long PeakRssKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// The packed store mapped read-only, as the executable carries it: items refer into the
// mapping without a copy.
bool LoadStore(QFile& file, TmxStorage& storage) {
    if (!file.open(QIODevice::ReadOnly))
        return false;
    uchar* map = file.map(0, file.size());
    if (map == nullptr)
        return false;
    storage.LoadPersisted(
        QByteArray::fromRawData(reinterpret_cast<const char*>(map), qsizetype(file.size())));
    return true;
}

int Memory(const QString& store, const QString& folder) {
    QFile file(store);
    TmxStorage storage;
    if (!LoadStore(file, storage))
        return 1;
    if (!QDir().mkpath(folder))
        return 1;
    const long before = PeakRssKiB();
    for (int i = 0; i < storage.StoredItems().Count(); ++i) {
        TmxStoredItem& item = *storage.ItemByIndex(i);
        if (!item.Name().endsWith(QLatin1String(".zip")))
            continue;
        const QString zip = folder + QLatin1Char('/') + item.Name();
        item.SaveToFile(zip);
        const ZipExtractResult r = ExtractZip(zip, folder);
        QFile::remove(zip);
        if (!r.ok())
            return 1;
    }
    std::printf("%ld %ld %lld\n", before, PeakRssKiB(), static_cast<long long>(storage.Size()));
    return 0;
}

// A store with one archive "large.zip": one 16 MiB incompressible file and 2000 small text
// files under tools/, packed as the build packs its archives.
bool MakeLargeStore(const QString& dir, const QString& storePath) {
    const QString tree = dir + QStringLiteral("/large/tools");
    if (!QDir().mkpath(tree + QStringLiteral("/data")))
        return false;
    QByteArray noise(16 * 1048576, Qt::Uninitialized);
    QRandomGenerator g(42);
    g.fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    QFile bin(tree + QStringLiteral("/big.bin"));
    if (!bin.open(QIODevice::WriteOnly) || bin.write(noise) != noise.size())
        return false;
    bin.close();
    for (int i = 0; i < 2000; ++i) {
        QFile f(tree + QStringLiteral("/data/file%1.xml").arg(i));
        if (!f.open(QIODevice::WriteOnly))
            return false;
        for (int j = 0; j < 100; ++j)
            f.write(QStringLiteral("<line n=\"%1\" file=\"%2\"/>\n").arg(j).arg(i).toUtf8());
    }
    const QString zip = dir + QStringLiteral("/large.zip");
    const QString packer =
        QCoreApplication::applicationDirPath() + QStringLiteral("/../mxStorage/tarnwick_pack");
    return QProcess::execute(packer,
                             {QStringLiteral("zip"), zip, QStringLiteral("tools=") + tree}) == 0 &&
           QProcess::execute(packer, {QStringLiteral("store"), storePath, zip}) == 0;
}

double Ms(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() == 4 && args.at(1) == QLatin1String("--memory"))
        return Memory(args.at(2), args.at(3));
    const int runs = IntOption(args, QStringLiteral("runs"), 5);

    QFile file(kStore);
    TmxStorage storage;
    if (!LoadStore(file, storage)) {
        std::fprintf(stderr, "cannot read the packed store %s\n", qPrintable(kStore));
        return 1;
    }
    QTemporaryDir work;
    const QString big = work.filePath(QStringLiteral("large.store"));
    QFile bigFile(big);
    TmxStorage large;
    if (!MakeLargeStore(work.path(), big) || !LoadStore(bigFile, large)) {
        std::fprintf(stderr, "cannot make the large store\n");
        return 1;
    }
    std::printf("Store %s: %lld bytes packed, %lld unpacked\n", qPrintable(kStore),
                static_cast<long long>(storage.Size()),
                static_cast<long long>(storage.OriginalSize()));
    const QList<std::pair<TmxStorage*, QString>> archives{
        {&storage, kArchives[0]}, {&storage, kArchives[1]}, {&large, QStringLiteral("large.zip")}};
    // Once on the machine as it is, once with one core kept busy by a spinning child.
    for (const bool busy : {false, true}) {
        std::unique_ptr<BusyCore> spinner = busy ? std::make_unique<BusyCore>() : nullptr;
        std::printf("%s (load average %.1f), ms min / median / max of %d rounds:\n",
                    busy ? "One core busy" : "Machine as it is", LoadAverage(), runs);
        std::printf("%-20s %10s | %-24s %-24s %-24s | %s\n", "archive", "bytes", "item out ms",
                    "ours ms", "unzip ms", "ours/unzip (medians; rounds)");
        for (const auto& [store, name] : archives) {
            const QString zip = work.filePath(name);
            std::vector<double> out, ours, unzip, ratio;
            for (int i = 0; i <= runs; ++i) { // round 0 warms the caches and is not counted
                QElapsedTimer t;
                t.start();
                store->ItemByName(name)->SaveToFile(zip);
                const double outMs = Ms(t);

                const QString a = work.filePath(QStringLiteral("ours%1").arg(i));
                t.restart();
                const ZipExtractResult r = ExtractZip(zip, a);
                const double oursMs = Ms(t);
                if (!r.ok()) {
                    std::fprintf(stderr, "%s\n", qPrintable(r.Summary()));
                    return 1;
                }

                const QString b = work.filePath(QStringLiteral("unzip%1").arg(i));
                t.restart();
                const int rc = QProcess::execute(
                    QStringLiteral("unzip"),
                    {QStringLiteral("-qq"), QStringLiteral("-o"), zip, QStringLiteral("-d"), b});
                const double unzipMs = Ms(t);
                if (rc != 0) {
                    std::fprintf(stderr, "unzip failed (%d); is Info-ZIP unzip installed?\n", rc);
                    return 1;
                }
                QDir(a).removeRecursively();
                QDir(b).removeRecursively();
                if (i == 0)
                    continue;
                out.push_back(outMs);
                ours.push_back(oursMs);
                unzip.push_back(unzipMs);
                ratio.push_back(oursMs / unzipMs);
            }
            std::printf("%-20s %10d | %-24s %-24s %-24s | %.2f; %s\n", qPrintable(name),
                        store->ItemByName(name)->FileSize(), qPrintable(Spread(out, 1)),
                        qPrintable(Spread(ours, 1)), qPrintable(Spread(unzip, 1)),
                        Median(ours) / Median(unzip), qPrintable(Spread(ratio, 2)));
            std::fflush(stdout);
        }
    }
    std::printf("(unzip's time includes starting its process)\n");

    // Peak memory: a fresh process maps the store, writes the archives out and unpacks
    // them; its peak before unpacking is the baseline. Once with this build's store, once
    // with a store holding a 24 MiB archive (one 16 MiB incompressible file and 2000 small
    // ones), the size of the vendor's tools.
    for (const QString& store : {kStore, big}) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--memory"), store, work.filePath(QStringLiteral("memory"))});
        child.waitForFinished(300000);
        long before = 0, peak = 0;
        long long packed = 0;
        if (child.exitCode() != 0 || std::sscanf(child.readAllStandardOutput().constData(),
                                                 "%ld %ld %lld", &before, &peak, &packed) != 3) {
            std::fprintf(stderr, "memory run failed\n");
            return 1;
        }
        QDir(work.filePath(QStringLiteral("memory"))).removeRecursively();
        std::printf("Peak RSS, %s: %.1f MiB before unpacking, %.1f MiB after (+%.1f MiB); "
                    "packed store %.1f MiB\n",
                    store == kStore ? "this build's store" : "large store", before / 1024.0,
                    peak / 1024.0, (peak - before) / 1024.0, double(packed) / 1048576.0);
    }
    return 0;
}
