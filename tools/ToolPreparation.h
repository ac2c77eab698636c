#pragma once
// Unpacking the tool archives carried inside the executable into the program's folder,
// the first time one of an archive's key files is missing. The key files are unpacked last,
// so an unpacking cut short (a crash, a kill) leaves one missing and is redone. Written against the
// log, the stored files and a small view (the splash window, the cursor, the waits); message boxes
// go through ShowMessageBox. No window needed.

#include <QString>
#include <QStringList>

namespace tw {

class ILogSink;
class IStoredFiles;

class IToolPreparationView {
public:
    virtual ~IToolPreparationView() = default;
    virtual void ShowSplash() = 0;
    virtual void HideSplash() = 0;
    virtual bool SplashVisible() const = 0;
    // The hour-glass cursor on (true) or the default cursor (false).
    virtual void SetHourglass(bool on) = 0;
    // Waits while the window keeps handling its events.
    virtual void Wait(unsigned ms) = 0;
};

// One archive of the store and the files that tell whether it is unpacked.
struct ToolArchive {
    QString item;         // store item, also the temporary archive's file name
    QStringList keyFiles; // relative to the program's folder, "/" separated
    QString number;       // "#1", "#2" in the log lines
};

// "OpenOCD.zip" with OpenOCD/bin/openocd and OpenOCD/scripts/interface/stlink.cfg.
ToolArchive OpenOcdArchive();
// "tarnwick_tools.zip" with tools/bin/arm-none-eabi-size and, when the archive carries one,
// tools/bin/<programmer>.
ToolArchive ToolsArchive(const QString& programmer);

class ToolPreparation {
public:
    // `installDir` ends with "/".
    ToolPreparation(ILogSink& log, IStoredFiles& store, IToolPreparationView& view,
                    QString installDir, ToolArchive openOcd, ToolArchive tools);

    // Unpacks OpenOCD, then the tools, each only when one of its key files is missing.
    void PrepareTools();
    // Unpacks OpenOCD when needed; leaves the splash window and the cursor as they are.
    // Throws when the program's folder cannot be made.
    void PrepareOpenOcd();

    bool Installed(const ToolArchive& archive) const;

private:
    // Writes the archive out, extracts it and deletes it; logs the outcome.
    void Unpack(const ToolArchive& archive);
    void LogFailure(const ToolArchive& archive, const QString& error);

    ILogSink& log_;
    IStoredFiles& store_;
    IToolPreparationView& view_;
    QString installDir_;
    ToolArchive openOcd_;
    ToolArchive tools_;
};

} // namespace tw
