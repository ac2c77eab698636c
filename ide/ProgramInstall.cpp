#include "ProgramInstall.h"

#include "FileReplace.h"
#include "LaunchFile.h"
#include "LogPalette.h"
#include "OrvTools.h"
#include "UpdateHelperProtocol.h"
#include "UpdaterProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tw::ide {

namespace {

const QString kConsolas = QStringLiteral("Consolas");
constexpr int kLogSize = 9;

// Writes a store item as `target`, replacing any file there in one step.
bool SaveStoredItem(IStoredFiles& store, const QString& name, const QString& target) {
    return ReplaceFileAtomically(target, [&](const QString& newFile, QString* error) {
        return store.SaveItemToFile(name, newFile, error);
    });
}

// The update helper that came with `executable`, beside the copy in `installDir`: the copy
// checks for updates through it. A failure only leaves the copy without updates.
void CopyUpdateHelper(const QString& installDir, const QString& executable) {
    const QString helper = UpdateHelperOf(executable);
    if (!helper.isEmpty() && helper != installDir + update_helper::kHelperName)
        CopyFileAtomically(helper, installDir + update_helper::kHelperName);
}

// "Program "Tarnwick" został skopiowany do folderu: " and the folder on the next line; the
// program's name in `nameColor`.
void LogCopied(ILogSink& log, const QString& installDir, quint32 nameColor,
               const QString& afterFolder) {
    log.WriteLog(QStringLiteral("Program "), kConsolas, kLogSize, false, Palette::clSilver);
    log.WriteLog(QStringLiteral("\"%1\" ").arg(kProgramName), kConsolas, kLogSize, true, nameColor);
    log.WriteLog(QStringLiteral("został skopiowany do folderu: \r"), kConsolas, kLogSize, false,
                 Palette::clSilver);
    log.WriteLog(installDir + afterFolder, kConsolas, kLogSize, false, Palette::clSilver);
}

// Replaces the copy when the program runs from elsewhere and the copy is older.
void RefreshCopy(const QString& installDir, const QString& executable, const QString& copy,
                 IStoredFiles& store, ILogSink& log) {
    const QString library = installDir + kUsbLibraryName;
    const bool copyExists = QFileInfo::exists(copy);
    const QDateTime copyTime = copyExists ? FileDateTime(copy) : QDateTime();
    const QDateTime programTime = copyExists ? FileDateTime(executable) : QDateTime();
    if (!QFileInfo::exists(library))
        SaveStoredItem(store, kUsbLibraryName, library);
    if (copyExists && !(copyTime < programTime))
        return;

    // The library that came with the newer program, when there is one beside it.
    CopyFileAtomically(QFileInfo(executable).absolutePath() + QLatin1Char('/') + kUsbLibraryName,
                       library);
    CopyUpdateHelper(installDir, executable);
    if (CopyFileAtomically(executable, copy)) {
        LogCopied(log, installDir, Palette::clWhite, QStringLiteral("\r"));
    } else {
        log.WriteLog(
            QStringLiteral("Błąd! nie udało się skopiować programu %1! \r\n").arg(kProgramName),
            kConsolas, kLogSize, false, Palette::LightRed);
    }
}

// Writes the launch configuration from the store with the program's location in
// `installDir`. Failures leave the previous file and are not reported.
void WriteLaunchFile(const QString& installDir, IStoredFiles& store) {
    const QString folder = installDir + kLaunchFolderName;
    if (!QFileInfo::exists(folder))
        QDir().mkdir(folder);
    if (!QFileInfo(folder).isDir())
        return;
    ReplaceFileAtomically(
        folder + QLatin1Char('/') + kLaunchFileName, [&](const QString& newFile, QString* error) {
            if (!store.SaveItemToFile(kLaunchFileName, newFile, error))
                return false;
            QFile in(newFile);
            if (!in.open(QIODevice::ReadOnly)) {
                *error = in.errorString();
                return false;
            }
            const QByteArray launch = in.readAll();
            in.close();
            return WriteWholeFile(newFile, WithProgramLocation(launch, installDir), error);
        });
}

} // namespace

void InstallProgram(const QString& installDir, const QString& executable, IStoredFiles& store,
                    ILogSink& log) {
    const QString library = installDir + kUsbLibraryName;
    if (!QFileInfo::exists(library))
        SaveStoredItem(store, kUsbLibraryName, library);

    const QString copy = installDir + QFileInfo(executable).fileName();
    if (!QFileInfo::exists(copy)) {
        CopyUpdateHelper(installDir, executable);
        if (CopyFileAtomically(executable, copy))
            LogCopied(log, installDir, Palette::clAqua, QStringLiteral("\r\n\r\n"));
    }

    if (!QFileInfo(installDir).isDir())
        return;
    if (QFileInfo(executable).absolutePath() + QLatin1Char('/') != installDir)
        RefreshCopy(installDir, executable, copy, store, log);
    WriteLaunchFile(installDir, store);
}

} // namespace tw::ide
