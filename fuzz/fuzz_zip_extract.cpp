// Unpacking any archive: nothing is ever written outside the target folder. The archive
// and the folders live in memory-backed /dev/shm; the target is emptied after each input.
#include "FuzzInput.h"
#include "SettingsFileCheck.h"
#include "ZipExtract.h"

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // <root>/archive.zip, <root>/outside/ (must stay empty), <root>/outside/target/.
    static QTemporaryDir root(QStringLiteral("/dev/shm/fuzz-zip-XXXXXX"));
    const QString archive = root.path() + QStringLiteral("/archive.zip");
    const QString outside = root.path() + QStringLiteral("/outside");
    const QString target = outside + QStringLiteral("/target");
    QDir(target).removeRecursively();
    QDir().mkpath(target);
    tw::fuzz::WriteAll(archive, QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));

    tw::ExtractZip(archive, target);

    const QStringList rootEntries =
        QDir(root.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    const QStringList outsideEntries = QDir(outside).entryList(QDir::AllEntries | QDir::Hidden |
                                                               QDir::System | QDir::NoDotAndDotDot);
    if (rootEntries != QStringList{QStringLiteral("archive.zip"), QStringLiteral("outside")})
        tw::fuzz::Fail("written beside the target's parent", rootEntries.join(QLatin1Char(',')));
    if (outsideEntries != QStringList{QStringLiteral("target")})
        tw::fuzz::Fail("written beside the target", outsideEntries.join(QLatin1Char(',')));
    QDirIterator it(target, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo entry(it.next());
        if (entry.isSymLink())
            tw::fuzz::Fail("a symbolic link was written", entry.filePath());
    }
    return 0;
}
