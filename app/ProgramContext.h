#pragma once
// What the program works with besides its windows, built once at start-up: the settings
// component, the program's folder, the files carried inside the executable, the USB device
// lister and the process runner. The main window receives it; the command line can use it
// without any window.

#include "LogSink.h"
#include "ToolDiscovery.h"
#include "UsbLister.h"

#include <QString>
#include <memory>

class QObject;

namespace tw {

class IProcessRunner;
class IStoredFiles;
class TOrvFormSR;
class TmxStorage;

class ProgramContext {
public:
    // `settingsOwner` is the object the settings component serves (the main window, whose
    // position it keeps); `executablePath` names the settings stores and is the program
    // copied into the program's folder (empty: the running executable). Problems that do not
    // stop the program (a setting that could not be saved or read) go to `log` as one
    // light-red line each.
    ProgramContext(QObject* settingsOwner, const QString& executablePath, ILogSink& log);
    ~ProgramContext();
    ProgramContext(const ProgramContext&) = delete;
    ProgramContext& operator=(const ProgramContext&) = delete;

    // Start-up steps, in this order.
    // The program's folder (made with its parents) and the clean-up of what cut-short writes
    // left in every folder the program writes; `cleanUp` false leaves the clean-up to a later
    // CleanUpLeftovers() (the window does it after its first frame).
    void PrepareFolders(bool cleanUp = true);
    void CleanUpLeftovers();
    // The files carried inside the executable; a store that cannot be read is reported in a
    // box and leaves the store empty.
    void LoadStore();
    // The vendor programmer and the size tool the user has (the tool folder, the chosen path,
    // the installed IDEs and STM32CubeProgrammer, PATH); every programmer front made from
    // Tools() chooses from the result from then on.
    void FindTools();
    // The USB device lister; false when its entry point could not be found (the boxes have
    // said why), and the program cannot go on.
    bool LoadUsbLister();

    TOrvFormSR& Settings() { return *mSettings; }
    const TOrvFormSR& Settings() const { return *mSettings; }
    TmxStorage& Store() { return *mStore; }
    IStoredFiles& StoredFiles() { return *mStoredFiles; }
    // The programmer the tools archive carries.
    const QString& ToolsProgrammer() const { return mToolsProgrammer; }
    // The program's folder under the user's documents, ending with "/".
    const QString& InstallDir() const { return mInstallDir; }
    // The program's folder and, after FindTools, what the search found.
    const ToolsInUse& Tools() const { return mTools; }
    const QString& ExecutablePath() const { return mExecutablePath; }
    const UsbLister& Lister() const { return mLister; }
    IProcessRunner& Runner() { return mRunner; }
    ILogSink& Log() { return mLog; }

private:
    ILogSink& mLog;
    QString mExecutablePath;
    QString mInstallDir;
    std::unique_ptr<TOrvFormSR> mSettings;
    std::unique_ptr<TmxStorage> mStore;
    std::unique_ptr<IStoredFiles> mStoredFiles;
    QString mToolsProgrammer;
    ToolsInUse mTools;
    UsbLister mLister;
    IProcessRunner& mRunner;
};

} // namespace tw
