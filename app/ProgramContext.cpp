#include "ProgramContext.h"

#include "FileReplace.h"
#include "LaunchFile.h"
#include "LogPalette.h"
#include "MessageBox.h"
#include "OrvFormSR.h"
#include "OrvTools.h"
#include "ProcessRunner.h"
#include "Settings.h"
#include "StoredFilesAdapter.h"
#include "ToolDiscovery.h"
#include "WorkspaceSetup.h"
#include "mxStorage.h"
#include "platform/EmbeddedImage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <stdexcept>

namespace tw {

namespace {

void WriteProblem(ILogSink& log, const QString& text) {
    log.WriteLog(text + QLatin1Char('\n'), LogFace::kConsolas, 10, false, Palette::LightRed);
}

} // namespace

ProgramContext::ProgramContext(QObject* settingsOwner, const QString& executablePath, ILogSink& log)
    : mLog(log), mExecutablePath(executablePath.isEmpty() ? QCoreApplication::applicationFilePath()
                                                          : executablePath),
      mInstallDir(SpecialFolderPath() + QStringLiteral("/Tarnwick/")),
      mSettings(std::make_unique<TOrvFormSR>(settingsOwner, executablePath)),
      mStore(std::make_unique<TmxStorage>()),
      mStoredFiles(std::make_unique<TmxStorageFiles>(*mStore)), mTools(mInstallDir),
      mRunner(DefaultProcessRunner()) {
    mSettings->SetSaveFailureHandler([this](const QString& key, const QString& store) {
        WriteProblem(mLog,
                     QStringLiteral("the setting \"%1\" could not be saved in %2").arg(key, store));
    });
    mSettings->SetReadProblemHandler([this](const QString& text) { WriteProblem(mLog, text); });
}

ProgramContext::~ProgramContext() = default;

void ProgramContext::PrepareFolders(bool cleanUp) {
    // Linux home folders need not have a Documents folder yet, so parents are made too.
    QDir().mkpath(mInstallDir);
    if (cleanUp)
        CleanUpLeftovers();
}

void ProgramContext::CleanUpLeftovers() {
    // New files of writes that a crash or a kill cut short: in the program's folder (below
    // it after a cut-short unpacking) and its launch folder, beside the settings files, in
    // the archives' folder, in the IDE workspace's launch folder and beside the running
    // program (an update).
    const QString workspace = mSettings->Read(settings::kWorkspaceConfigured);
    tw::CleanUpLeftovers(
        {mInstallDir,
         {mSettings->OptionStore().FilePath(), mSettings->IniFile()->FileName()},
         {mInstallDir + ide::kLaunchFolderName, mSettings->Read(settings::kZipDir),
          workspace.trimmed().isEmpty() ? QString() : ide::LaunchesFolder(workspace),
          QFileInfo(mExecutablePath).absolutePath()}});
}

void ProgramContext::LoadStore() {
    try {
        const EmbeddedImage image = EmbeddedStoreImage();
        mToolsProgrammer = image.toolsProgrammer;
        mStore->LoadPersisted(image.store);
    } catch (const std::exception& e) {
        ShowMessageBox(QString::fromUtf8(e.what()), kCaptionError, MB_ICONERROR);
    }
}

void ProgramContext::FindTools() {
    // Once per start: the search asks every copy it finds for its version.
    mTools = ToolsInUse(mInstallDir,
                        DiscoverTools(mInstallDir, mSettings->Read(settings::kProgrammerPath),
                                      ToolSearchPlaces::OfThisProcess(), ProcessVersionAsker()));
}

bool ProgramContext::LoadUsbLister() {
    mLister = tw::LoadUsbLister(mStoredFiles.get(), QFileInfo(mExecutablePath).absolutePath(),
                                mInstallDir);
    return mLister.WdiCreateList != nullptr;
}

} // namespace tw
